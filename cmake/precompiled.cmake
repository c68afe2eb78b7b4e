# Precompiled headers: the standard library, {fmt} and nlohmann/json (and the
# test and benchmark frameworks with cpp-httplib for their code) are parsed once
# per tree instead of once per unity batch. Only headers from
# outside the project are precompiled, so editing a project header never
# rebuilds the precompiled one.
#
# One precompiled header per kind of target in a tree, each built by a small
# object library of its own and reused by every target of its kind:
# `ostrel_precompiled_code` for the libraries, `ostrel_precompiled_tests` for
# the test programs and their support library, `ostrel_precompiled_bench` for
# the benchmarks. GCC uses a precompiled header only where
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

# The object library that builds the precompiled header of one kind, with that
# kind's options and the macros its users all have.
function(ostrel_precompiled_header kind options links headers)
  add_library(ostrel_precompiled_${kind} OBJECT ${CMAKE_BINARY_DIR}/generated/precompiled_empty.cpp)
  # The warnings too: -Wpedantic changes which feature macros are defined.
  target_compile_options(ostrel_precompiled_${kind} PRIVATE ${options})
  target_link_libraries(ostrel_precompiled_${kind} PRIVATE nlohmann_json::nlohmann_json fmt::fmt date::date-tz ${links})
  target_precompile_headers(ostrel_precompiled_${kind} PRIVATE ${ostrel_precompiled_headers} ${headers})
endfunction()

if(OSTREL_PCH)
  file(WRITE ${CMAKE_BINARY_DIR}/generated/precompiled_empty.cpp "// The unit that builds a precompiled header.\n")
  ostrel_precompiled_header(code "${OSTREL_WARNINGS}" "" "")
endif()

# ostrel_use_precompiled(<target> <code|tests|bench>)
# tests: the test programs and their support, with GoogleTest and cpp-httplib
# (the loopback doubles); bench: the benchmarks, with Google Benchmark and
# cpp-httplib. Made on first use, as their packages are found only when the
# tests and benchmarks are built.
function(ostrel_use_precompiled target kind)
  if(NOT OSTREL_PCH)
    return()
  endif()
  if(kind STREQUAL tests AND NOT TARGET ostrel_precompiled_tests)
    ostrel_precompiled_header(tests "${OSTREL_TEST_OPTIONS}" "GTest::gtest;PkgConfig::HTTPLIB"
      "<gtest/gtest.h>;<httplib.h>")
  elseif(kind STREQUAL bench AND NOT TARGET ostrel_precompiled_bench)
    ostrel_precompiled_header(bench "${OSTREL_WARNINGS}" "benchmark::benchmark;PkgConfig::HTTPLIB"
      "<benchmark/benchmark.h>;<httplib.h>")
  endif()
  target_precompile_headers(${target} REUSE_FROM ostrel_precompiled_${kind})
endfunction()
