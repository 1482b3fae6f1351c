# One precompiled header for each kind of target whose compile flags match: the engine's libraries and
# archives, the plug-ins' archives (hidden visibility), the test programs and the benchmarks (position-independent
# programs). Each holds cmake/Precompiled.h; the tests' also GoogleTest. One
# target of each kind compiles it and the others reuse it. The definitions of that compile are part of the
# header, and the compiler refuses it to a unit that lacks one of them: it is compiled in a target that defines
# nothing every target of its kind does not. LUMACRON_PCH=OFF compiles without.
#
#   lumacron_precompile(KIND target...)
option(LUMACRON_PCH "Compile with one precompiled header per kind of target" ON)
set(LUMACRON_PCH_HEADER "${CMAKE_CURRENT_LIST_DIR}/Precompiled.h")
set(LUMACRON_PCH_engine Kestrix.Uri)
set(LUMACRON_PCH_plugins ZCFile.Units)
set(LUMACRON_PCH_tests Lumacron.Precompiled.Tests)
set(LUMACRON_PCH_bench bench_strings)
set(LUMACRON_PCH_HEADERS_tests <gtest/gtest.h>)

function(lumacron_precompile kind)
  if(NOT LUMACRON_PCH)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    if(target STREQUAL LUMACRON_PCH_${kind})
      target_precompile_headers(${target} PRIVATE "${LUMACRON_PCH_HEADER}" ${LUMACRON_PCH_HEADERS_${kind}})
    else()
      set_property(GLOBAL APPEND PROPERTY LUMACRON_PCH_REUSERS_${kind} ${target})
    endif()
  endforeach()
endfunction()

# The compiling target of a kind may be defined after the targets that reuse its header: they are joined once
# every folder is read.
function(lumacron_precompile_reuse)
  foreach(kind engine plugins tests bench)
    get_property(targets GLOBAL PROPERTY LUMACRON_PCH_REUSERS_${kind})
    foreach(target IN LISTS targets)
      target_precompile_headers(${target} REUSE_FROM ${LUMACRON_PCH_${kind}})
    endforeach()
  endforeach()
endfunction()
cmake_language(DEFER CALL lumacron_precompile_reuse)

# Each test program has definitions of its own: the tests' header is compiled in a target of none, with the
# flags of a program.
if(LUMACRON_PCH AND LUMACRON_TESTS)
  add_library(Lumacron.Precompiled.Tests OBJECT "${CMAKE_CURRENT_LIST_DIR}/LayerLinkCheck.cpp")
  set_target_properties(Lumacron.Precompiled.Tests PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(Lumacron.Precompiled.Tests PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  target_link_libraries(Lumacron.Precompiled.Tests PRIVATE Kestrix.Core GTest::gtest)
  lumacron_precompile(tests Lumacron.Precompiled.Tests)
endif()
