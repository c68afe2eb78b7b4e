#pragma once
// Names and keys of the pages the web fetch tool keeps in the shared cache:
// the cache file stem of a fetched URL (patent pages are named after their
// patent number), the test that tells a patent page from other URLs (patent
// figure images included), and the URL key a sidecar's identity is made of.
//
// The public patent hosts of the page test are region values
// (`patent_search_host`, `patent_figure_storage_host`,
// `patent_usercontent_host`), read per call; an unconfigured host never
// matches. Pure apart from that read; nothing here fails.
#include <optional>
#include <string>
#include <string_view>

#include "documents/document_identity.hpp"

namespace ostrel::tools::tool_web_fetch {

// What the patent lookup of a fetched URL found.
struct ResolvedPatentMeta {
  std::optional<std::string> patent_id;
  std::optional<std::string> patent_number;

  bool operator==(const ResolvedPatentMeta&) const = default;
};

// Every "https://", then every "http://" removed wherever it stands; each
// character that is neither Unicode alphanumeric nor "-" nor "." becomes "_";
// cut to at most 120 bytes, never inside a character.
std::string url_to_filename(std::string_view url);

// For a patent page: "patent_" + the sanitised patent number, else the
// sanitised patent id (neither when it sanitises to "item"); otherwise, and
// for every other URL, url_to_filename of it.
std::string build_fetch_file_stem(std::string_view url, const ResolvedPatentMeta& meta);

// A patent page: "patentid=" in any case, or the patent search host followed
// by "/patent/"; never a figure image (the figure storage host, the
// user-content host followed by "/patentimages", or "/patentimages/").
bool is_patent_content_url(std::string_view url);

// The URL key: the documents' normalised remote URL (trimmed, trailing "/"
// removed, ASCII lower case).
inline std::string normalize_url_key(std::string_view url) {
  return documents::document_identity::normalize_remote_url(url);
}

}  // namespace ostrel::tools::tool_web_fetch
