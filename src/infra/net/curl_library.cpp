/*
 * Opens libcurl at run time and fills a table of its functions, which other code calls instead of
 * linking to the library directly. The outcome, table or error, is kept for the life of the
 * process.
 */
#include "infra/net/curl_library.hpp"

#include "infra/dynamic_library.hpp"

namespace ostrel::infra {
namespace {

std::expected<CurlLibrary, std::string> load() {
  auto handle = open_library("libcurl.so.4");
  if (!handle) return std::unexpected("libcurl could not be loaded: " + handle.error());
  CurlLibrary library;
#define OSTREL_CURL_RESOLVE(name)                                                                   \
  if (auto address = library_symbol(*handle, "curl_" #name)) {                                      \
    library.name = reinterpret_cast<decltype(library.name)>(*address);                               \
  } else {                                                                                          \
    return std::unexpected("libcurl could not be loaded: " + address.error());                     \
  }
  // Expands to one lookup per listed name; the first that fails returns its error from load(), so
  // a partly filled table never gets out.
  OSTREL_CURL_FUNCTIONS(OSTREL_CURL_RESOLVE)
#undef OSTREL_CURL_RESOLVE
  if (library.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return std::unexpected(std::string("libcurl could not be initialised"));
  }
  return library;
}

}  // namespace

const std::expected<CurlLibrary, std::string>& curl_library() {
  // Concurrent first callers wait here while one of them runs load().
  static const std::expected<CurlLibrary, std::string> library = load();
  return library;
}

const CurlLibrary& loaded_curl() { return *curl_library(); }

}  // namespace ostrel::infra
