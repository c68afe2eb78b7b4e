# The executable's dynamic symbols are the ones the window module names: the
# module resolves the core's symbols against the executable (one copy of every
# global), and nothing else is exported. Exporting every symbol (-rdynamic)
# put 13,000 names in the executable's dynamic table, which the loader reads
# at every start and searches first for every library's symbols.
#
# Run as a script (cmake -P) with NM, MODULE and OUTPUT, it writes the linker's
# dynamic list: every symbol the module defines or needs, versions stripped.
# Names the executable does not define are ignored by the linker.
if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND "${NM}" -D "${MODULE}" OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} -D ${MODULE} failed")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "([^ @]+)(@.*)?$")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  set(text "{\n")
  foreach(name IN LISTS names)
    string(APPEND text "  ${name};\n")
  endforeach()
  string(APPEND text "};\n")
  file(WRITE "${OUTPUT}.tmp" "${text}")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

# ostrel_export_window_module_symbols(<executable> <module>)
function(ostrel_export_window_module_symbols executable module)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${module}.dynamic-list)
  add_custom_command(OUTPUT ${list_file}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DMODULE=$<TARGET_FILE:${module}> -DOUTPUT=${list_file}
            -P ${PROJECT_SOURCE_DIR}/cmake/window_module_exports.cmake
    DEPENDS ${module} ${PROJECT_SOURCE_DIR}/cmake/window_module_exports.cmake
    COMMENT "Listing the symbols ${module} resolves against ${executable}")
  add_custom_target(${module}_exports DEPENDS ${list_file})
  add_dependencies(${executable} ${module}_exports)
  target_link_options(${executable} PRIVATE -Wl,--dynamic-list=${list_file})
  set_property(TARGET ${executable} APPEND PROPERTY LINK_DEPENDS ${list_file})
endfunction()
