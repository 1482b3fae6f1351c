# The engine library is built from layers, each a static, position-independent library linked whole into
# libKestrix.Core.so, so a lower layer cannot call up: the class library (RTL/) and the support libraries
# (HTTP, YAML and JSON, the command line, the VBScript interpreter ...) link on their own with -z defs, and
# scripts/check-sources.sh keeps their includes inside what they may use.
#
#   lumacron_add_layer(NAME FOLDER folder [DEPENDS layer...] [LIBRARIES lib...])
#
# FOLDER is relative to src/Kestrix.Core; every .cpp below it belongs to the layer and to no other target.
# DEPENDS names every lower layer it calls, directly or through another, the higher first.
set(LUMACRON_ENGINE_ROOT "${PROJECT_SOURCE_DIR}/src/Kestrix.Core")
set(LUMACRON_LAYER_STUB "${CMAKE_CURRENT_LIST_DIR}/LayerLinkCheck.cpp")

function(lumacron_add_layer name)
  cmake_parse_arguments(ARG "" "FOLDER" "DEPENDS;LIBRARIES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${LUMACRON_ENGINE_ROOT}/${ARG_FOLDER}/*.cpp")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${LUMACRON_ENGINE_ROOT}")
  # The lower layers are named for the link check only: the engine links every layer whole, once.
  target_link_libraries(${name} PUBLIC ${ARG_LIBRARIES})
  lumacron_precompile(engine ${name})
  set_property(GLOBAL APPEND PROPERTY LUMACRON_LAYERS ${name})
  set_property(GLOBAL APPEND PROPERTY LUMACRON_LAYER_FOLDERS "${ARG_FOLDER}")
  # The link check: the layer alone, with the libraries below it, as a shared object with no undefined
  # symbol. A call into a higher layer fails here.
  if(LUMACRON_LINK_NO_UNDEFINED)
    add_library(${name}.LinkCheck SHARED "${LUMACRON_LAYER_STUB}")
    target_link_libraries(${name}.LinkCheck PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>" ${ARG_DEPENDS})
    target_link_options(${name}.LinkCheck PRIVATE "LINKER:-z,defs")
    set_target_properties(${name}.LinkCheck PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/layer-checks")
  endif()
endfunction()

# The sources of the engine that belong to no layer.
function(lumacron_engine_sources out)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS "${LUMACRON_ENGINE_ROOT}/*.cpp" "${LUMACRON_ENGINE_ROOT}/*.c")
  get_property(folders GLOBAL PROPERTY LUMACRON_LAYER_FOLDERS)
  foreach(folder IN LISTS folders)
    list(FILTER all EXCLUDE REGEX "^${LUMACRON_ENGINE_ROOT}/${folder}/")
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()
