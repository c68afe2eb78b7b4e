# cmake -DSOURCE_DIR=<folder with uv and uvx> -DDEST_DIR=<folder> -DRELEASE=<uv-release>
#       -DTARGET_TRIPLE=<triple> -P write_uv_manifest.cmake
file(STRINGS ${RELEASE} release_lines REGEX "^[a-z0-9]+=")
foreach(line IN LISTS release_lines)
  string(REGEX MATCH "^([a-z0-9]+)=(.*)$" _ "${line}")
  set(release_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
file(MAKE_DIRECTORY ${DEST_DIR})
foreach(program uv uvx)
  file(COPY_FILE ${SOURCE_DIR}/${program} ${DEST_DIR}/${program} ONLY_IF_DIFFERENT)
  file(CHMOD ${DEST_DIR}/${program} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
endforeach()
file(SHA256 ${DEST_DIR}/uv digest)
string(TIMESTAMP built_at "%Y-%m-%dT%H:%M:%SZ" UTC)
file(WRITE ${DEST_DIR}/manifest.json "{
  \"uv_version\": \"${release_version}\",
  \"target_triple\": \"${TARGET_TRIPLE}\",
  \"sha256\": \"${digest}\",
  \"source\": \"${release_wheel} (sha256 ${release_sha256})\",
  \"built_at\": \"${built_at}\"
}
")
