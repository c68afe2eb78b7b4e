# Unity builds: a target's sources are compiled in batches, one translation
# unit per batch of up to OSTREL_UNITY_BATCH files of one folder, so the heavy
# headers (nlohmann/json, gtest, the record templates) are parsed and
# instantiated once per batch instead of once per file.
#
# The batch files include their members by paths relative to the source root
# (found through an include folder of the root), so their text is the same in
# every clone and ccache hits across folders. A batch changes only when a file
# of its own folder is added or removed.
option(OSTREL_UNITY "Compile sources in batches (off: one translation unit per file)" ON)
set(OSTREL_UNITY_BATCH 8 CACHE STRING "Largest number of files of one folder compiled as one unit")

# ostrel_target_sources(<target> <sources...>)
function(ostrel_target_sources target)
  set(sources ${ARGN})
  if(NOT OSTREL_UNITY)
    target_sources(${target} PRIVATE ${sources})
    return()
  endif()
  # Files of one folder side by side, the folder's own files before its sub-folders'.
  set(keyed "")
  foreach(source IN LISTS sources)
    get_filename_component(dir ${source} DIRECTORY)
    get_filename_component(name ${source} NAME)
    list(APPEND keyed "${dir}//${name}")
  endforeach()
  list(SORT keyed)
  list(TRANSFORM keyed REPLACE "//" "/" OUTPUT_VARIABLE sources)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  set(batch_dir ${CMAKE_BINARY_DIR}/unity/${target})
  set(batch 0)
  set(count 0)
  set(previous_dir "")
  set(text "")
  set(batch_files "")
  foreach(source IN LISTS sources)
    get_filename_component(dir ${source} DIRECTORY)
    if(count GREATER 0 AND (NOT dir STREQUAL previous_dir OR count EQUAL OSTREL_UNITY_BATCH))
      file(GENERATE OUTPUT ${batch_dir}/batch_${batch}.cpp CONTENT "${text}")
      list(APPEND batch_files ${batch_dir}/batch_${batch}.cpp)
      math(EXPR batch "${batch} + 1")
      set(count 0)
      set(text "")
    endif()
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    string(APPEND text "#include \"${relative}\"\n")
    math(EXPR count "${count} + 1")
    set(previous_dir ${dir})
  endforeach()
  if(count GREATER 0)
    file(GENERATE OUTPUT ${batch_dir}/batch_${batch}.cpp CONTENT "${text}")
    list(APPEND batch_files ${batch_dir}/batch_${batch}.cpp)
  endif()
  target_sources(${target} PRIVATE ${batch_files})
endfunction()
