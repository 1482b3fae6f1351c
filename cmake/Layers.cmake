# The engine library is built from layers, each a static, position-independent library linked whole into
# libKestrix.Core.so, so a lower layer cannot call up: the class library (RTL/) and the support libraries
# (HTTP, YAML and JSON, the command line, the VBScript interpreter ...) link on their own with -z defs, and
# scripts/check-sources.sh keeps their includes inside what they may use.
#
#   lumacron_add_layer(NAME FOLDER folder [DEPENDS layer...] [LIBRARIES lib...])
#
# FOLDER is relative to src/Kestrix.Core; every .cpp below it belongs to the layer and to no other target.
# DEPENDS names every lower layer it calls, directly or through another, the higher first.

# Hidden visibility for the engine's units and the plug-ins': a library exports only what carries KX_API
# (RTL/Export.h), and inline functions stay each library's own.
function(lumacron_hide_symbols)
  set_target_properties(${ARGN} PROPERTIES CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# A program of the engine's internals: it links the static archive (Kestrix.Core.Internals) and is built where
# the shared library lies, since the engine finds the files it keeps beside itself (the supervisor, the style
# sheets, the .NET tables) next to the file it was loaded from. A link in the program's own build folder keeps
# its usual path.
function(lumacron_internals_program target)
  target_link_libraries(${target} PRIVATE Kestrix.Core.Internals)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "$<TARGET_FILE_DIR:Kestrix.Core>")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E create_symlink "$<TARGET_FILE:${target}>"
            "${CMAKE_CURRENT_BINARY_DIR}/$<TARGET_FILE_NAME:${target}>")
endfunction()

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
  lumacron_hide_symbols(${name})
  set_property(GLOBAL APPEND PROPERTY LUMACRON_LAYERS ${name})
  set_property(GLOBAL APPEND PROPERTY LUMACRON_LAYER_FOLDERS "${ARG_FOLDER}")
  # The link check: the layer alone, with the libraries below it, as a shared object with no undefined
  # symbol. A call into a higher layer fails here.
  if(LUMACRON_LINK_NO_UNDEFINED OR LUMACRON_LINK_CHECK_OPTIONS)
    add_library(${name}.LinkCheck SHARED "${LUMACRON_LAYER_STUB}")
    target_link_libraries(${name}.LinkCheck PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>" ${ARG_DEPENDS})
    target_link_options(${name}.LinkCheck PRIVATE "LINKER:-z,defs" ${LUMACRON_LINK_CHECK_OPTIONS})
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
