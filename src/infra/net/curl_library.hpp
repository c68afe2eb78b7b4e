#pragma once
// libcurl, opened on the first HTTP request or URL parse rather than at
// start-up: with its TLS, GSSAPI and LDAP dependencies it is most of what the
// dynamic loader would otherwise do before the bridge can answer.
#include <curl/curl.h>

#include <expected>
#include <string>

namespace ostrel::infra {

// Each entry is the libcurl function of the same name with a "curl_" prefix.
#define OSTREL_CURL_FUNCTIONS(X)                                                                            \
  X(global_init) X(easy_init) X(easy_cleanup) X(easy_setopt) X(easy_getinfo) X(easy_strerror) X(multi_init) \
  X(multi_cleanup) X(multi_add_handle) X(multi_remove_handle) X(multi_perform) X(multi_poll)               \
  X(multi_wakeup) X(multi_info_read) X(multi_strerror) X(slist_append) X(slist_free_all) X(url)            \
  X(url_cleanup) X(url_set) X(url_get) X(free) X(share_init) X(share_setopt) X(share_cleanup)

struct CurlLibrary {
#define OSTREL_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  OSTREL_CURL_FUNCTIONS(OSTREL_CURL_MEMBER)
#undef OSTREL_CURL_MEMBER
};

// Loaded once (curl_global_init included); later calls answer the same table,
// or the same error when libcurl or one of its functions is missing.
const std::expected<CurlLibrary, std::string>& curl_library();

// The loaded table, for code reached only after curl_library() succeeded.
const CurlLibrary& loaded_curl();

}  // namespace ostrel::infra
