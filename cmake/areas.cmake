include(${CMAKE_CURRENT_LIST_DIR}/unity.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/precompiled.cmake)

# Globs <root>/<dir>/**/<pattern> into `out`, leaving out the sub-folders
# named in the list `excluded` (areas of their own).
function(ostrel_glob out root dir pattern excluded)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${root}/${dir}/${pattern})
  foreach(sub IN LISTS excluded)
    list(FILTER found EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/${root}/${dir}/${sub}/")
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# ostrel_area(<name> DEPS <targets...> EXCLUDE <sub-folders...>)
# Builds src/<name>/**/*.cpp into the static library ostrel_<name> ("/" in a
# nested area's name becomes "_"). Sources are globbed so a new file needs no
# edit here; EXCLUDE leaves out sub-folders that form areas of their own.
function(ostrel_area name)
  cmake_parse_arguments(A "" "" "DEPS;EXCLUDE" ${ARGN})
  string(REPLACE "/" "_" target ostrel_${name})
  ostrel_glob(sources src ${name} "*.cpp" "${A_EXCLUDE}")
  if(NOT sources)
    # An area whose first files have not landed yet.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${A_DEPS})
    return()
  endif()
  add_library(${target} STATIC)
  ostrel_target_sources(${target} ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE ${OSTREL_WARNINGS})
  target_link_libraries(${target} PUBLIC ${A_DEPS})
  ostrel_use_precompiled(${target} code)
endfunction()

# ostrel_area_tests(<name> [DEPS <targets...>] [EXCLUDE <sub-folders...>])
# Builds tests/<name>/**/*_test.cpp into one GoogleTest program registered with CTest,
# its tests labelled with the area (`ctest -L <area>`): each test is a CTest entry of
# its own, or with OSTREL_TEST_PER_PROGRAM the program is one entry that runs them all
# in one process (the sanitized tree, where starting a process costs a tenth of a second).
function(ostrel_area_tests name)
  cmake_parse_arguments(A "" "" "DEPS;EXCLUDE" ${ARGN})
  ostrel_glob(sources tests ${name} "*_test.cpp" "${A_EXCLUDE}")
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" target_name "${name}")
  add_executable(${target_name}_tests)
  ostrel_target_sources(${target_name}_tests ${sources})
  # The process's own temporary home, never the user's, and background work
  # ended before the process ends (tests/support/test_process_home.cpp, _end.cpp).
  target_sources(${target_name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/test_process_home.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/test_process_end.cpp)
  target_compile_options(${target_name}_tests PRIVATE ${OSTREL_TEST_OPTIONS})
  target_link_libraries(${target_name}_tests PRIVATE ostrel_${target_name} ostrel_test_support ${A_DEPS}
    GTest::gtest GTest::gmock GTest::gtest_main)
  ostrel_use_precompiled(${target_name}_tests tests)
  # A confined run starts the run's init program found beside the test program.
  add_dependencies(${target_name}_tests ostrel-run-init)
  if(OSTREL_TEST_PER_PROGRAM)
    add_test(NAME ${target_name}_tests COMMAND ${target_name}_tests)
    set_tests_properties(${target_name}_tests PROPERTIES TIMEOUT 1200 LABELS ${target_name})
  else()
    include(GoogleTest)
    # Suites named "...RealPackageIndex..." install from the package index the
    # machine's pip is configured for: labelled package-index alone
    # (`ctest -L package-index`), never run by an area's label.
    gtest_discover_tests(${target_name}_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "-*RealPackageIndex*"
      PROPERTIES TIMEOUT 300 LABELS ${target_name})
    gtest_discover_tests(${target_name}_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "*RealPackageIndex*"
      PROPERTIES TIMEOUT 600 LABELS package-index)
  endif()
endfunction()
