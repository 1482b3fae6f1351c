# One precompiled header (cmake/Precompiled.h; the tests' kind adds GoogleTest) for each kind of target whose
# compile flags match: the engine's libraries and archives, the plug-ins' archives (hidden visibility), the test
# programs and the benchmarks (position-independent programs). One target of each kind compiles it and the
# others reuse it. The definitions of that compile are part of the header, so it is a target whose own
# definitions no other target of its kind gives another value. LUMACRON_PCH=OFF compiles without.
#
#   lumacron_precompile(KIND target...)
option(LUMACRON_PCH "Compile with one precompiled header per kind of target" ON)
set(LUMACRON_PCH_HEADER "${CMAKE_CURRENT_LIST_DIR}/Precompiled.h")
set(LUMACRON_PCH_engine Kestrix.RTL)
set(LUMACRON_PCH_plugins ZCFile.Units)
set(LUMACRON_PCH_tests Kestrix.Core.Tests)
set(LUMACRON_PCH_bench bench_strings)

function(lumacron_precompile kind)
  if(NOT LUMACRON_PCH)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    if(target STREQUAL LUMACRON_PCH_${kind})
      target_precompile_headers(${target} PRIVATE "${LUMACRON_PCH_HEADER}")
      if(kind STREQUAL "tests")
        target_precompile_headers(${target} PRIVATE <gtest/gtest.h>)
      endif()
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
