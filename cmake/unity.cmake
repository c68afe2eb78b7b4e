# Unity builds: a target's sources are compiled in batches, one translation
# unit per batch of up to OSTREL_UNITY_BATCH files, so the heavy headers
# (nlohmann/json, gtest, the record templates) are parsed and instantiated
# once per batch instead of once per file.
#
# A batch holds the files of one folder. A folder with fewer files than a
# batch holds (its own and those gathered from its sub-folders) is gathered
# into its parent folder's batches, up to the target's root folder, so an area
# of many small folders is not compiled as many small units.
#
# The batch files include their members by paths relative to the source root
# (found through an include folder of the root), so their text is the same in
# every clone and ccache hits across folders. A batch changes only when a file
# of its own folder, or of a small folder gathered into it, is added or removed.
option(OSTREL_UNITY "Compile sources in batches (off: one translation unit per file)" ON)
# 24 files: a unit's fixed cost (the precompiled header, the templates every
# file instantiates) is paid about half as often as with 12, which takes a
# third off a cold build of the test programs; an edit recompiles more.
set(OSTREL_UNITY_BATCH 24 CACHE STRING "Largest number of files compiled as one unit")

# ostrel_target_sources(<target> <sources...>)
function(ostrel_target_sources target)
  set(sources ${ARGN})
  if(NOT OSTREL_UNITY)
    target_sources(${target} PRIVATE ${sources})
    return()
  endif()

  # The root: the deepest folder that holds every source.
  list(GET sources 0 first)
  get_filename_component(root ${first} DIRECTORY)
  foreach(source IN LISTS sources)
    get_filename_component(dir ${source} DIRECTORY)
    string(FIND "${dir}/" "${root}/" at)
    while(NOT at EQUAL 0)
      get_filename_component(root ${root} DIRECTORY)
      string(FIND "${dir}/" "${root}/" at)
    endwhile()
  endforeach()

  # Every folder from a source's own up to the root, with its number of files.
  set(folders "")
  foreach(source IN LISTS sources)
    get_filename_component(dir ${source} DIRECTORY)
    string(MAKE_C_IDENTIFIER "${dir}" id)
    if(NOT DEFINED count_${id})
      set(count_${id} 0)
    endif()
    math(EXPR count_${id} "${count_${id}} + 1")
    while(TRUE)
      string(MAKE_C_IDENTIFIER "${dir}" id)
      if(NOT DEFINED count_${id})
        set(count_${id} 0)
      endif()
      if(NOT DEFINED owner_${id})
        set(owner_${id} ${dir})
        list(APPEND folders ${dir})
      endif()
      if(dir STREQUAL root)
        break()
      endif()
      get_filename_component(dir ${dir} DIRECTORY)
    endwhile()
  endforeach()

  # Deepest folders first: a small one hands its files to its parent.
  set(by_depth "")
  foreach(dir IN LISTS folders)
    string(REGEX REPLACE "[^/]" "" slashes "${dir}")
    string(LENGTH "${slashes}" depth)
    math(EXPR key "1000 - ${depth}")
    list(APPEND by_depth "${key}|${dir}")
  endforeach()
  list(SORT by_depth)
  foreach(entry IN LISTS by_depth)
    string(REGEX REPLACE "^[0-9]+\\|" "" dir "${entry}")
    string(MAKE_C_IDENTIFIER "${dir}" id)
    if(dir STREQUAL root OR NOT count_${id} LESS OSTREL_UNITY_BATCH)
      continue()
    endif()
    get_filename_component(parent ${dir} DIRECTORY)
    string(MAKE_C_IDENTIFIER "${parent}" parent_id)
    math(EXPR count_${parent_id} "${count_${parent_id}} + ${count_${id}}")
    set(count_${id} 0)
    foreach(other IN LISTS folders)
      string(MAKE_C_IDENTIFIER "${other}" other_id)
      if(owner_${other_id} STREQUAL dir)
        set(owner_${other_id} ${parent})
      endif()
    endforeach()
  endforeach()

  # Files of one batch folder side by side, each folder's own files before its sub-folders'.
  set(keyed "")
  foreach(source IN LISTS sources)
    get_filename_component(dir ${source} DIRECTORY)
    get_filename_component(name ${source} NAME)
    string(MAKE_C_IDENTIFIER "${dir}" id)
    list(APPEND keyed "${owner_${id}}|${dir}//${name}")
  endforeach()
  list(SORT keyed)

  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  set(batch_dir ${CMAKE_BINARY_DIR}/unity/${target})
  set(batch 0)
  set(count 0)
  set(previous_owner "")
  set(text "")
  set(batch_files "")
  foreach(entry IN LISTS keyed)
    string(REGEX MATCH "^[^|]*" owner "${entry}")
    string(REGEX REPLACE "^[^|]*\\|" "" source "${entry}")
    string(REPLACE "//" "/" source "${source}")
    if(count GREATER 0 AND (NOT owner STREQUAL previous_owner OR count EQUAL OSTREL_UNITY_BATCH))
      file(GENERATE OUTPUT ${batch_dir}/batch_${batch}.cpp CONTENT "${text}")
      list(APPEND batch_files ${batch_dir}/batch_${batch}.cpp)
      math(EXPR batch "${batch} + 1")
      set(count 0)
      set(text "")
    endif()
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    string(APPEND text "#include \"${relative}\"\n")
    math(EXPR count "${count} + 1")
    set(previous_owner ${owner})
  endforeach()
  if(count GREATER 0)
    file(GENERATE OUTPUT ${batch_dir}/batch_${batch}.cpp CONTENT "${text}")
    list(APPEND batch_files ${batch_dir}/batch_${batch}.cpp)
  endif()
  target_sources(${target} PRIVATE ${batch_files})
endfunction()
