# One CTest entry per GoogleTest suite: each runs the test program with --gtest_filter=Suite.*. The suites
# are listed when ctest runs (as gtest_discover_tests does with DISCOVERY_MODE PRE_TEST for single tests),
# so a new suite needs no CMake change. A process per suite instead of per test: under the sanitizers the
# start of a process is what the run spends most of its time on.
#
#   lumacron_add_gtest_suites(TARGET [ENVIRONMENT var=value...] [LABELS label...])
set(LUMACRON_GTEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/GTestSuitesAdd.cmake")

function(lumacron_add_gtest_suites target)
  cmake_parse_arguments(ARG "" "" "ENVIRONMENT;LABELS" ${ARGN})
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(suites_target \"${target}\")
set(suites_exe \"$<TARGET_FILE:${target}>\")
set(suites_environment \"${ARG_ENVIRONMENT}\")
set(suites_labels \"${ARG_LABELS}\")
include(\"${LUMACRON_GTEST_SUITES_SCRIPT}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
