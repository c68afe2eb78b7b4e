# ostrel_area(<name> DEPS <targets...> PCH <headers...>)
# Builds src/<name>/**/*.cpp into the static library ostrel_<name>. Sources are
# globbed so a new file needs no edit here.
function(ostrel_area name)
  cmake_parse_arguments(A "" "" "DEPS;PCH" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  add_library(ostrel_${name} STATIC ${sources})
  target_include_directories(ostrel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(ostrel_${name} PRIVATE ${OSTREL_WARNINGS})
  target_link_libraries(ostrel_${name} PUBLIC ${A_DEPS})
  if(A_PCH)
    target_precompile_headers(ostrel_${name} PRIVATE ${A_PCH})
  endif()
endfunction()

# ostrel_area_tests(<name> [DEPS <targets...>])
# Builds tests/<name>/**/*_test.cpp into one GoogleTest program registered with CTest.
function(ostrel_area_tests name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${name}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" target_name "${name}")
  add_executable(${target_name}_tests ${sources})
  target_compile_options(${target_name}_tests PRIVATE ${OSTREL_WARNINGS})
  target_link_libraries(${target_name}_tests PRIVATE ostrel_${name} ostrel_test_support ${A_DEPS}
    GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target_name}_tests PRIVATE
    OSTREL_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}" OSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${target_name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
