# Precompiled headers: the standard library, {fmt} and nlohmann/json (and
# GoogleTest for test code) are parsed once per tree instead of once per unity
# batch, which is about a fifth of a batch's compile time. Only headers from
# outside the project are precompiled, so editing a project header never
# rebuilds the precompiled one.
#
# Two precompiled headers per tree, each built by a small object library of its
# own and reused by every target of its kind: `ostrel_precompiled_code` for the
# libraries and the benchmarks, `ostrel_precompiled_tests` for the test
# programs and their support library. GCC uses a precompiled header only where
# it was built with the same optimisation and sanitizer options and with no
# macro the user lacks (a wrong one is reported by -Winvalid-pch and ignored),
# so each carries the usage requirements of the lowest library, which every
# user links.
#
# ccache hashes the precompiled header a unit is compiled with and caches its
# creation (`pch_defines` in cmake/toolchain.cmake).
option(OSTREL_PCH "Precompile the standard and third-party headers" ON)

set(ostrel_precompiled_headers
  <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <expected> <filesystem> <fstream>
  <functional> <limits> <map> <memory> <mutex> <optional> <set> <stop_token> <string>
  <string_view> <system_error> <thread> <utility> <vector>
  <fmt/format.h> <nlohmann/json.hpp>)

if(OSTREL_PCH)
  file(WRITE ${CMAKE_BINARY_DIR}/generated/precompiled_empty.cpp "// The unit that builds a precompiled header.\n")
  add_library(ostrel_precompiled_code OBJECT ${CMAKE_BINARY_DIR}/generated/precompiled_empty.cpp)
  # The warnings too: -Wpedantic changes which feature macros are defined.
  target_compile_options(ostrel_precompiled_code PRIVATE ${OSTREL_WARNINGS})
  target_link_libraries(ostrel_precompiled_code PRIVATE nlohmann_json::nlohmann_json fmt::fmt date::date-tz)
  target_precompile_headers(ostrel_precompiled_code PRIVATE ${ostrel_precompiled_headers})
endif()

# ostrel_use_precompiled(<target> <code|tests>)
function(ostrel_use_precompiled target kind)
  if(NOT OSTREL_PCH)
    return()
  endif()
  if(kind STREQUAL tests AND NOT TARGET ostrel_precompiled_tests)
    add_library(ostrel_precompiled_tests OBJECT ${CMAKE_BINARY_DIR}/generated/precompiled_empty.cpp)
    target_compile_options(ostrel_precompiled_tests PRIVATE ${OSTREL_TEST_OPTIONS})
    target_link_libraries(ostrel_precompiled_tests PRIVATE nlohmann_json::nlohmann_json fmt::fmt date::date-tz
      GTest::gtest)
    target_precompile_headers(ostrel_precompiled_tests PRIVATE ${ostrel_precompiled_headers} <gtest/gtest.h>)
  endif()
  target_precompile_headers(${target} REUSE_FROM ostrel_precompiled_${kind})
endfunction()
