# The build stamp: a digest of the engine's headers and version. A plug-in is compiled with the stamp of the
# headers it saw and exports it; the package loader refuses a plug-in whose stamp is not its own, since the
# two would disagree on the layout of the classes they share.
set(LUMACRON_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
set(LUMACRON_BUILD_STAMP_HEADER "${LUMACRON_GENERATED_DIR}/Kestrix.BuildStamp.h")
if(CMAKE_SCRIPT_MODE_FILE)
  # Run at build time: the header is rewritten only when the digest changes.
  file(GLOB_RECURSE headers RELATIVE "${ROOT}" "${ROOT}/*.h")
  list(SORT headers)
  set(text "${VERSION}")
  foreach(h IN LISTS headers)
    file(SHA256 "${ROOT}/${h}" digest)
    string(APPEND text "\n${h} ${digest}")
  endforeach()
  string(SHA256 stamp "${text}")
  file(WRITE "${OUTPUT}.tmp" "// Made by the build: the digest of the engine headers.\n#pragma once\n#define KX_ENGINE_BUILD_STAMP \"${stamp}\"\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${OUTPUT}.tmp" "${OUTPUT}")
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()
file(GLOB_RECURSE LUMACRON_ENGINE_HEADERS CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/Kestrix.Core/*.h")
add_custom_command(OUTPUT "${LUMACRON_BUILD_STAMP_HEADER}"
  COMMAND "${CMAKE_COMMAND}" "-DROOT=${PROJECT_SOURCE_DIR}/src/Kestrix.Core" "-DVERSION=${PROJECT_VERSION}"
          "-DOUTPUT=${LUMACRON_BUILD_STAMP_HEADER}" -P "${CMAKE_CURRENT_LIST_FILE}"
  DEPENDS ${LUMACRON_ENGINE_HEADERS} "${CMAKE_CURRENT_LIST_FILE}"
  COMMENT "Digesting the engine headers")
add_custom_target(Kestrix.BuildStamp DEPENDS "${LUMACRON_BUILD_STAMP_HEADER}")
