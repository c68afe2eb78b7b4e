# Fails when a file under src/ includes a header of an area its layer may not
# reach. Run as: cmake -DSOURCE_DIR=<project> -P check_include_directions.cmake
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

# The area of a path relative to src/: its first folder, or "shell/gtk" for
# the window layer and "hub/store" for the hub skill store, which are areas of
# their own.
function(area_of relative out)
  if(relative MATCHES "^shell/gtk/")
    set(${out} shell/gtk PARENT_SCOPE)
  elseif(relative MATCHES "^hub/store/")
    set(${out} hub/store PARENT_SCOPE)
  else()
    string(REGEX MATCH "^[^/]+" first "${relative}")
    set(${out} ${first} PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.hpp)
set(faults "")
foreach(file IN LISTS files)
  area_of("${file}" area)
  if(NOT DEFINED OSTREL_LAYER_${area})
    list(APPEND faults "src/${file}: area '${area}' has no row in cmake/layers.cmake")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/src/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    if(NOT header MATCHES "/")
      continue()  # a header beside the file
    endif()
    area_of("${header}" target)
    if(target STREQUAL area)
      continue()
    endif()
    if(NOT EXISTS ${SOURCE_DIR}/src/${header})
      continue()  # not one of ours
    endif()
    list(FIND OSTREL_LAYER_${area} ${target} allowed)
    if(allowed EQUAL -1)
      list(APPEND faults "src/${file}: ${area} may not include ${header} (area ${target})")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "Include directions broken:\n${text}")
endif()
message(STATUS "Include directions hold across src/")
