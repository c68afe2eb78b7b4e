# The packaged uv of the managed runtime: `uv` and `uvx` of the release pinned in
# resources/runtime-bootstrap/uv-release, taken out of its wheel by
# scripts/fetch-uv (which downloads the wheel with pip when missing and checks
# its SHA-256), then copied into the build's resource folder under the
# machine's target triple with a manifest.json whose sha256 is the copy's.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(OSTREL_RUNTIME_TARGET_TRIPLE aarch64-unknown-linux-gnu)
else()
  set(OSTREL_RUNTIME_TARGET_TRIPLE x86_64-unknown-linux-gnu)
endif()
set(ostrel_uv_release ${PROJECT_SOURCE_DIR}/resources/runtime-bootstrap/uv-release)
set(ostrel_uv_source_dir ${PROJECT_SOURCE_DIR}/resources/runtime-bootstrap/x86_64-unknown-linux-gnu)
set(ostrel_uv_bootstrap_dir ${CMAKE_BINARY_DIR}/resources/runtime-bootstrap/${OSTREL_RUNTIME_TARGET_TRIPLE})
add_custom_command(
  OUTPUT ${ostrel_uv_bootstrap_dir}/manifest.json
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-uv
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${ostrel_uv_source_dir} -DDEST_DIR=${ostrel_uv_bootstrap_dir}
          -DRELEASE=${ostrel_uv_release} -DTARGET_TRIPLE=${OSTREL_RUNTIME_TARGET_TRIPLE}
          -P ${PROJECT_SOURCE_DIR}/cmake/write_uv_manifest.cmake
  DEPENDS ${ostrel_uv_release} ${PROJECT_SOURCE_DIR}/scripts/fetch-uv ${PROJECT_SOURCE_DIR}/cmake/write_uv_manifest.cmake
  COMMENT "Packaging the runtime's uv for ${OSTREL_RUNTIME_TARGET_TRIPLE}")
add_custom_target(ostrel_runtime_bootstrap DEPENDS ${ostrel_uv_bootstrap_dir}/manifest.json)

# What a start on this machine would choose as the managed Python (the
# program chooses again at each start; nothing here is built in).
if(EXISTS /usr/bin/python3.12 OR EXISTS /usr/local/bin/python3.12)
  set(ostrel_host_managed_python "3.12")
else()
  set(ostrel_host_managed_python "3.12 (no system python3)")
  foreach(candidate /usr/bin/python3 /usr/local/bin/python3)
    if(EXISTS ${candidate})
      file(REAL_PATH ${candidate} ostrel_host_python_real)
      get_filename_component(ostrel_host_python_name ${ostrel_host_python_real} NAME)
      if(ostrel_host_python_name MATCHES "^python([0-9]+\\.[0-9]+)$")
        set(ostrel_host_managed_python "${CMAKE_MATCH_1}")
      endif()
      break()
    endif()
  endforeach()
endif()
message(STATUS "Managed Python on this host: ${ostrel_host_managed_python} (chosen again at each start)")
