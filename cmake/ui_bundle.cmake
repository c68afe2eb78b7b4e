# The web interface (ui/): its record types written from the C++ records
# (docs/interface-types.md), then built with npm into ui/dist, then packed by
# ui_pack into one Brotli blob and the table of its files, which become part of
# ostrel_shell. The step runs again only when a file of the interface changes.
#
# Run as a script (cmake -P) the same file builds the interface, and fails with
# the remedy when its packages are not installed.
if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT EXISTS "${UI_DIR}/node_modules")
    message(FATAL_ERROR "The interface's npm packages are not installed (${UI_DIR}/node_modules is missing): "
                        "run scripts/setup, or `npm ci` in ui/.")
  endif()
  execute_process(COMMAND "${NPM}" run --silent build WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Building the interface failed (npm run build in ${UI_DIR}): ${result}")
  endif()
  return()
endif()

find_program(OSTREL_NPM npm)
if(NOT OSTREL_NPM)
  message(FATAL_ERROR "npm is needed to build the interface (ui/): run scripts/setup.")
endif()
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)

# A build tool, run on this machine; never sanitized (its inputs are our own files).
add_executable(ostrel_ui_pack ${PROJECT_SOURCE_DIR}/cmake/ui_pack/ui_pack.cpp)
target_compile_options(ostrel_ui_pack PRIVATE ${OSTREL_WARNINGS} -fno-sanitize=all)
target_link_options(ostrel_ui_pack PRIVATE -fno-sanitize=all)
target_link_libraries(ostrel_ui_pack PRIVATE PkgConfig::BROTLIENC)

set(OSTREL_UI_DIR ${PROJECT_SOURCE_DIR}/ui)

# The interface's record types, written into its source tree (and committed,
# so the interface builds and tests without the C++ build). Run on every build,
# so a hand-edited file is put right too; the file is rewritten only when its
# text changes, and the interface is built again only then.
# record_form.cpp and json.cpp (with utf8.cpp, which its dump uses): the
# records' forms name the fault texts, and an unoptimised build (the sanitizer
# tree) keeps those references.
add_executable(ostrel_interface_types ${PROJECT_SOURCE_DIR}/src/main/interface_types_main.cpp
  ${PROJECT_SOURCE_DIR}/src/infra/records/record_typescript.cpp ${PROJECT_SOURCE_DIR}/src/infra/records/record_zod.cpp
  ${PROJECT_SOURCE_DIR}/src/infra/records/declared_names.cpp
  ${PROJECT_SOURCE_DIR}/src/infra/records/record_form.cpp
  ${PROJECT_SOURCE_DIR}/src/infra/text/json.cpp ${PROJECT_SOURCE_DIR}/src/infra/text/utf8.cpp
  ${PROJECT_SOURCE_DIR}/src/infra/text/byte_size_text.cpp)
target_include_directories(ostrel_interface_types PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_options(ostrel_interface_types PRIVATE ${OSTREL_WARNINGS} -fno-sanitize=all)
target_link_options(ostrel_interface_types PRIVATE -fno-sanitize=all)
target_link_libraries(ostrel_interface_types PRIVATE nlohmann_json::nlohmann_json fmt::fmt)
set(ostrel_interface_types_dir ${OSTREL_UI_DIR}/src/generated)
set(ostrel_interface_types_files ${ostrel_interface_types_dir}/records.ts ${ostrel_interface_types_dir}/recordSchemas.ts)
add_custom_target(interface_types
  COMMAND ostrel_interface_types --write ${ostrel_interface_types_dir}
  BYPRODUCTS ${ostrel_interface_types_files}
  DEPENDS ostrel_interface_types
  COMMENT "Writing the interface's record types and checks (ui/src/generated/)"
  VERBATIM)
file(GLOB_RECURSE ostrel_ui_inputs CONFIGURE_DEPENDS
  ${OSTREL_UI_DIR}/src/* ${OSTREL_UI_DIR}/public/*)
list(APPEND ostrel_ui_inputs ${ostrel_interface_types_files} ${OSTREL_UI_DIR}/index.html ${OSTREL_UI_DIR}/package.json
  ${OSTREL_UI_DIR}/package-lock.json ${OSTREL_UI_DIR}/vite.config.ts ${OSTREL_UI_DIR}/tsconfig.json)
list(REMOVE_DUPLICATES ostrel_ui_inputs)
set(ostrel_ui_blob ${CMAKE_BINARY_DIR}/embedded/ui/ui_assets.br)
set(ostrel_ui_table ${CMAKE_BINARY_DIR}/embedded/ui/ui_asset_table.cpp)
add_custom_command(OUTPUT ${ostrel_ui_blob} ${ostrel_ui_table}
  COMMAND ${CMAKE_COMMAND} -DUI_DIR=${OSTREL_UI_DIR} -DNPM=${OSTREL_NPM} -P ${PROJECT_SOURCE_DIR}/cmake/ui_bundle.cmake
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/embedded/ui
  COMMAND ostrel_ui_pack ${OSTREL_UI_DIR}/dist ${ostrel_ui_blob} ${ostrel_ui_table}
  DEPENDS ${ostrel_ui_inputs} ostrel_ui_pack ${PROJECT_SOURCE_DIR}/cmake/ui_bundle.cmake
  COMMENT "Building and packing the interface (ui/)"
  USES_TERMINAL
  VERBATIM)
target_sources(ostrel_shell PRIVATE ${ostrel_ui_table})
target_link_libraries(ostrel_shell PUBLIC PkgConfig::BROTLIDEC)

if(OSTREL_BUILD_TESTS)
  # The committed record types are what the C++ records declare.
  add_test(NAME interface_types_current COMMAND ostrel_interface_types --check ${ostrel_interface_types_dir})
  set_tests_properties(interface_types_current PROPERTIES LABELS ui)
  # The interface's unit tests (Vitest), one CTest entry.
  add_test(NAME ui_tests COMMAND ${OSTREL_NPM} test --silent WORKING_DIRECTORY ${OSTREL_UI_DIR})
  # Vitest spreads the files over every core: it counts as two processors, and
  # starts before the short tests (COST) so it is not the last to end.
  set_tests_properties(ui_tests PROPERTIES LABELS ui TIMEOUT 600 PROCESSORS 2 COST 1000 ENVIRONMENT "NO_COLOR=1")
  # The script before first paint against its budget, the drawing libraries each in a later chunk.
  find_program(OSTREL_NODE node REQUIRED)
  add_test(NAME ui_script_budget COMMAND ${OSTREL_NODE} ${OSTREL_UI_DIR}/scripts/script_budget.mjs ${OSTREL_UI_DIR}/dist)
  set_tests_properties(ui_script_budget PROPERTIES LABELS ui)
  # A field renamed in a C++ record fails the interface's type check where it is read.
  add_test(NAME ui_renamed_field_fails_typecheck COMMAND ${OSTREL_NODE} ${OSTREL_UI_DIR}/scripts/renamed_field_check.mjs)
  set_tests_properties(ui_renamed_field_fails_typecheck PROPERTIES LABELS ui)
  # The end-to-end tests: the built core and model double, the page in headless
  # Chromium. One CTest entry per file, so they run side by side and each has
  # its own time limit. Each counts as three processors (the core, the browser
  # and the test runner), so a parallel run does not start more of them than
  # the machine can draw pages for; they start before the short tests (COST), so
  # the short ones fill the slots beside them instead of leaving a queue of
  # end-to-end files one after another at the end.
  file(GLOB ostrel_ui_e2e_files CONFIGURE_DEPENDS ${OSTREL_UI_DIR}/e2e/*.e2e.ts)
  foreach(e2e_file IN LISTS ostrel_ui_e2e_files)
    get_filename_component(e2e_name ${e2e_file} NAME_WE)
    add_test(NAME ui_e2e_${e2e_name}
      COMMAND ${OSTREL_NPM} run --silent e2e -- e2e/${e2e_name}.e2e.ts
      WORKING_DIRECTORY ${OSTREL_UI_DIR})
    set_tests_properties(ui_e2e_${e2e_name} PROPERTIES LABELS e2e TIMEOUT 900 PROCESSORS 3 COST 500
      ENVIRONMENT "NO_COLOR=1;OSTREL_BUILD_DIR=${CMAKE_BINARY_DIR}")
  endforeach()
endif()
