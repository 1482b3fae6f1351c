# The plug-in kit. A plug-in is a module library in the "plugins" folder beside the engine, compiled with the
# engine's build stamp (the package loader refuses one built against other headers), and a test program that
# starts the engine, loads the built library through the package loader as a host does and runs the tests on
# the shared test support (tests/TestSupport.h, the recording action context, the fake script engine).
#
#   lumacron_add_plugin(NAME SOURCES file... [LIBRARIES lib...] [TESTS file...] [LINKED_UNITS file...])
#
# NAME is the library's name (libNAME.so) and namespace. The test program is NAME.Tests; its sources see the
# built library's path as LUMACRON_PLUGIN_LIBRARY, and it links the plug-in's units (NAME.Units) for the tests
# that call one directly. Among TESTS belongs the registration-table test, which pins what the plug-in registers.
# LINKED_UNITS are the units (among SOURCES) that a test, benchmark or fuzz target calls directly, and the
# entry points: they stay out of the batches, so that linking the archive takes each alone. A batch taken
# with one would bring its other units' class registrations into the program, and the actions would then be
# made by the program's copies instead of the loaded library's.

# The library itself has no code of its own (the one empty unit the layers' link checks use too).
set(LUMACRON_ARCHIVE_STUB "${CMAKE_CURRENT_LIST_DIR}/LayerLinkCheck.cpp")

function(lumacron_add_plugin name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;TESTS;LINKED_UNITS" ${ARGN})
  set_source_files_properties(${ARG_LINKED_UNITS} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  # The plug-in's units are compiled once, into the archive NAME.Units: the library links it whole, and a test,
  # benchmark or fuzz target that calls a unit directly links the archive and takes only the units it calls.
  add_library(${name}.Units STATIC ${ARG_SOURCES})
  target_include_directories(${name}.Units PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${name}.Units PUBLIC Kestrix.Core ${ARG_LIBRARIES})
  lumacron_hide_symbols(${name}.Units)
  if(LUMACRON_PCH)
    add_dependencies(${name}.Units Kestrix.BuildStamp)
    lumacron_precompile(plugins ${name}.Units)
    # The unit that exports the stamp reads it as a plain header, outside the precompiled header: the compiler
    # cache keys a precompiled header on its preprocessed text, in which a header of definitions only is empty,
    # so a cached one could bring back an earlier stamp.
    foreach(src IN LISTS ARG_SOURCES)
      get_filename_component(path "${src}" ABSOLUTE)
      file(STRINGS "${path}" registers REGEX "^KX_PLUGIN_REGISTER")
      if(registers)
        set_source_files_properties("${src}" PROPERTIES SKIP_PRECOMPILE_HEADERS ON
          COMPILE_OPTIONS "-include;${LUMACRON_BUILD_STAMP_HEADER}")
      endif()
    endforeach()
  else()
    lumacron_stamp_plugin(${name}.Units)
  endif()
  add_library(${name} MODULE "${LUMACRON_ARCHIVE_STUB}")
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}.Units>")
  set_target_properties(${name} PROPERTIES OUTPUT_NAME "${name}"
    LIBRARY_OUTPUT_DIRECTORY "$<TARGET_FILE_DIR:Kestrix.Core>/plugins")
  # Plug-ins load with every run of a host: their vtable slots bind inside them (cmake/Vtables.cmake) and their
  # relative relocations are packed, as the engine's are.
  lumacron_bind_vtables(${name} OBJECTS_OF ${name}.Units)
  if(LUMACRON_HAVE_PACK_RELATIVE_RELOCS)
    target_link_options(${name} PRIVATE "LINKER:-z,pack-relative-relocs")
  endif()
  if(LUMACRON_TSAN)
    lumacron_keep_concurrency_sources(ARG_TESTS)
  endif()
  if(LUMACRON_TESTS AND ARG_TESTS)
    add_executable(${name}.Tests ${ARG_TESTS} "${PROJECT_SOURCE_DIR}/tests/PluginTestMain.cpp")
    target_link_libraries(${name}.Tests PRIVATE Kestrix.TestSupport ${name}.Units)
    lumacron_precompile(tests ${name}.Tests)
    add_dependencies(${name}.Tests ${name})
    target_compile_definitions(${name}.Tests PRIVATE LUMACRON_PLUGIN_LIBRARY="$<TARGET_FILE:${name}>")
    lumacron_add_gtest_suites(${name}.Tests MATCHING "Concurrency$" LABELS concurrency
      ENVIRONMENT ${LUMACRON_TEST_ENVIRONMENT})
    lumacron_add_gtest_suites(${name}.Tests NOT_MATCHING "Concurrency$" ENVIRONMENT ${LUMACRON_TEST_ENVIRONMENT})
  endif()
endfunction()

# Every unit of a plug-in sees the stamp of the engine headers it is compiled against, which KX_PLUGIN_REGISTER
# exports. (Also for the test fixtures' small plug-ins.)
function(lumacron_stamp_plugin target)
  add_dependencies(${target} Kestrix.BuildStamp)
  target_compile_options(${target} PRIVATE -include "${LUMACRON_BUILD_STAMP_HEADER}")
endfunction()
