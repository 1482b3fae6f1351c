# CTest entries of a few GoogleTest suites each: each runs the test program with --gtest_filter=A.*:B.*. The suites
# are listed when ctest runs (as gtest_discover_tests does with DISCOVERY_MODE PRE_TEST for single tests),
# so a new suite needs no CMake change. A process per few suites instead of per test: under the sanitizers the
# start of a process is what the run spends most of its time on.
#
#   lumacron_add_gtest_suites(TARGET [MATCHING regex | NOT_MATCHING regex]
#                             [ENVIRONMENT var=value...] [LABELS label...])
#
# MATCHING / NOT_MATCHING pick the suites by name, so that two calls can give two groups different labels.
set(LUMACRON_GTEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/GTestSuitesAdd.cmake")
# Suites that take many times longer than the rest (the console host's start whole host processes, each under the
# sanitizers): each is an entry of its own with a high cost, so that ctest starts them first and the run does not
# end with one of them going on alone.
set(LUMACRON_LONG_SUITES "^(ConsoleHost|ConsoleHostSignals)$")

function(lumacron_add_gtest_suites target)
  cmake_parse_arguments(ARG "" "MATCHING;NOT_MATCHING" "ENVIRONMENT;LABELS" ${ARGN})
  get_property(count GLOBAL PROPERTY LUMACRON_GTEST_SUITES_CALLS)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_property(GLOBAL PROPERTY LUMACRON_GTEST_SUITES_CALLS "${count}")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_${count}.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(suites_target \"${target}\")
set(suites_exe \"$<TARGET_FILE:${target}>\")
set(suites_matching \"${ARG_MATCHING}\")
set(suites_not_matching \"${ARG_NOT_MATCHING}\")
set(suites_environment \"${ARG_ENVIRONMENT}\")
set(suites_labels \"${ARG_LABELS}\")
set(suites_long \"${LUMACRON_LONG_SUITES}\")
include(\"${LUMACRON_GTEST_SUITES_SCRIPT}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# The ThreadSanitizer build runs only the concurrency suites: of a test program's sources it keeps those that hold
# one, and those that hold no test (helpers). The set is taken anew at each configure, which scripts/test.sh runs.
function(lumacron_keep_concurrency_sources list)
  set(kept)
  foreach(src IN LISTS ${list})
    file(STRINGS "${src}" concurrent REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST)\\([A-Za-z0-9_]+Concurrency," LIMIT_COUNT 1)
    file(STRINGS "${src}" tests REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(" LIMIT_COUNT 1)
    if(concurrent OR NOT tests)
      list(APPEND kept "${src}")
    endif()
  endforeach()
  set(${list} ${kept} PARENT_SCOPE)
endfunction()

# The sanitizers' settings of every test run (tests/tsan.supp says what it leaves out and why). The leak checker
# of this toolchain takes a loaded library's thread-local block that starts 16 bytes past a page boundary for one
# of an old C library and scans from what it reads before it, which crashes the check at the process's end now
# and then ("Tracer caught signal 11"); with intercept_tls_get_addr off such blocks are reached through the
# thread's own table of them, as any other heap block. scripts/test.sh runs the whole programs the same way.
set(LUMACRON_TEST_ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0" "UBSAN_OPTIONS=print_stacktrace=1"
  "TSAN_OPTIONS=second_deadlock_stack=1 suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
