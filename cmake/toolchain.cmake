# Compiler launcher, optimisation and debug levels, warnings and sanitizers
# shared by every target.

# ccache, set up so that a clone of the same commit in another folder hits the
# cache: paths are hashed relative to the source root, the working folder is
# not hashed, and the compiler is known by its content rather than its mtime.
find_program(CCACHE_PROGRAM ccache)
option(OSTREL_CCACHE "Compile through ccache when it is installed" ON)
if(CCACHE_PROGRAM AND OSTREL_CCACHE)
  set(ostrel_launcher /usr/bin/env
    CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
    CCACHE_NOHASHDIR=1
    CCACHE_COMPILERCHECK=content
    CCACHE_SLOPPINESS=include_file_mtime,include_file_ctime,time_macros,pch_defines
    ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${ostrel_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ostrel_launcher})
endif()

# Debug information where it is read: line tables in the optimised tree (stack
# traces, sanitizer reports, gtest failures), full information only in the
# debugger build (CMAKE_BUILD_TYPE=Debug without OSTREL_SANITIZE).
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")

# -pthread on every unit, as the GTK and WebKit flags carry it: one set of
# macros (_REENTRANT) everywhere, so one precompiled header serves them all
# (cmake/precompiled.cmake).
add_compile_options(-pthread)

# gold (binutils') links the test programs and benchmarks in half of ld's
# time with the same choice of archive members. mold is faster still but also
# takes archive members in for the shared libraries' undefined references,
# which made each benchmark about 18 times larger and ran other members' static
# initialisers. OSTREL_LINKER=ld keeps the default linker.
set(OSTREL_LINKER gold CACHE STRING "The linker: gold or ld")
set_property(CACHE OSTREL_LINKER PROPERTY STRINGS gold ld)
if(NOT OSTREL_LINKER MATCHES "^(gold|ld)$")
  message(FATAL_ERROR "OSTREL_LINKER is \"${OSTREL_LINKER}\": it takes gold or ld")
endif()
if(OSTREL_LINKER STREQUAL gold)
  add_link_options(-fuse-ld=gold)
endif()

# Every program carries the line tables of all the code it links, and the
# benchmarks link nearly all of it: compressed, the benchmarks take half the
# disk (build/ 2.5 GB less). Debuggers, perf and the sanitizers' symbolizer
# read compressed sections.
add_link_options(-Wl,--compress-debug-sections=zlib)

set(OSTREL_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

# Test programs and their support code are compiled for debugging rather than
# speed (-Og, which halves their compile time against -O2); the code under
# test keeps the tree's optimisation level. At -Og GCC 12 warns of
# uninitialised values inside libstdc++'s stop_token that are not there.
set(OSTREL_TEST_OPTIONS ${OSTREL_WARNINGS}
  $<$<CONFIG:RelWithDebInfo,Release>:-Og> $<$<CONFIG:RelWithDebInfo,Release>:-Wno-maybe-uninitialized>)

# Under the sanitizers every process start maps the shadow memory and ends with
# a leak check; one process per test program instead of one per test keeps
# that cost to a few seconds.
option(OSTREL_TEST_PER_PROGRAM "Register each test program as one CTest entry" ${OSTREL_SANITIZE})

if(OSTREL_SANITIZE)
  # Line tables are all a sanitizer report needs.
  set(CMAKE_CXX_FLAGS_DEBUG "-O0 -g1")
  set(CMAKE_C_FLAGS_DEBUG "-O0 -g1")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The sanitizers' records of every check and global are mostly pointers; in
  # a position-independent program each needs a relocation, which made the
  # relocation table a third of every sanitized test program.
  add_link_options(-no-pie)
endif()
