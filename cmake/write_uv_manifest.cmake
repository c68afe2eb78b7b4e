# cmake -DSOURCE=<uv> -DDEST_DIR=<folder> -DTARGET_TRIPLE=<triple> -P write_uv_manifest.cmake
file(MAKE_DIRECTORY ${DEST_DIR})
file(COPY_FILE ${SOURCE} ${DEST_DIR}/uv ONLY_IF_DIFFERENT)
file(CHMOD ${DEST_DIR}/uv PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(SHA256 ${DEST_DIR}/uv digest)
string(TIMESTAMP built_at "%Y-%m-%dT%H:%M:%SZ" UTC)
file(WRITE ${DEST_DIR}/manifest.json "{
  \"uv_version\": \"0.0.0-standin\",
  \"target_triple\": \"${TARGET_TRIPLE}\",
  \"sha256\": \"${digest}\",
  \"source\": \"the uv stand-in of this build (Python 3 over Debian's python3, python3-venv and python3-pip)\",
  \"built_at\": \"${built_at}\"
}
")
