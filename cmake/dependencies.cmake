# Libraries come from Debian packages installed by scripts/setup.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(yaml-cpp REQUIRED)
# gzip streams of fetched documents (documents/document_fetch_codec.hpp)
find_package(ZLIB REQUIRED)
# Zone rules for local calendar days (the system's time zone database).
find_package(date REQUIRED)
# Unicode case mapping (infra/text/unicode_case.hpp)
find_package(ICU REQUIRED COMPONENTS uc)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(FREEXL REQUIRED IMPORTED_TARGET freexl)
# HTML5 parsing of fetched pages (tools/web_fetch/page_reader.hpp).
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
# Markdown parsing and HTML rendering (infra/text/markdown.hpp). Debian ships
# no pkg-config file for the extensions library, so it is found by name.
pkg_check_modules(CMARK_GFM REQUIRED IMPORTED_TARGET libcmark-gfm)
find_library(CMARK_GFM_EXTENSIONS_LIBRARY NAMES cmark-gfm-extensions REQUIRED)
# Picture decoders and the PNG encoder of the Word export (src/export/docx/).
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(LIBWEBP REQUIRED IMPORTED_TARGET libwebp)
# PNG chunk checksums.
find_package(ZLIB REQUIRED)
# The program's allocator (src/infra/heap_memory.hpp); not under the
# sanitizers, which bring their own.
if(NOT OSTREL_SANITIZE)
  pkg_check_modules(JEMALLOC REQUIRED IMPORTED_TARGET jemalloc)
endif()
add_library(ostrel_cmark_gfm INTERFACE)
target_link_libraries(ostrel_cmark_gfm INTERFACE ${CMARK_GFM_EXTENSIONS_LIBRARY} PkgConfig::CMARK_GFM)

# libcurl and libsecret are opened at run time on first use
# (src/infra/dynamic_library.hpp), so the program takes only their headers.
add_library(ostrel_curl_headers INTERFACE)
target_include_directories(ostrel_curl_headers INTERFACE ${CURL_INCLUDE_DIRS})
target_link_libraries(ostrel_curl_headers INTERFACE ${CMAKE_DL_LIBS})
add_library(ostrel_secret_headers INTERFACE)
target_include_directories(ostrel_secret_headers INTERFACE ${LIBSECRET_INCLUDE_DIRS})
target_link_libraries(ostrel_secret_headers INTERFACE ${CMAKE_DL_LIBS})
if(OSTREL_BUILD_TESTS)
  find_package(GTest REQUIRED)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
if(OSTREL_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# The desktop window is optional: the core never depends on it.
set(OSTREL_WEBVIEW_FOUND OFF)
if(NOT OSTREL_WITH_WEBVIEW STREQUAL "OFF")
  if(OSTREL_WITH_WEBVIEW STREQUAL "ON")
    pkg_check_modules(WEBVIEW REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
  else()
    pkg_check_modules(WEBVIEW QUIET IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
  endif()
  if(WEBVIEW_FOUND)
    set(OSTREL_WEBVIEW_FOUND ON)
  endif()
endif()
message(STATUS "Desktop window (GTK + WebKitGTK): ${OSTREL_WEBVIEW_FOUND}")
