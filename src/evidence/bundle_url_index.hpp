#pragma once
// The web addresses earlier searches of the session reported for their
// sources, read from the search replay bundles (`results.ndjson` in each
// bundle folder under downloads/document-search, downloads/quillop/search and
// downloads/web/search), so that a snippet of a downloaded document can be
// cited with its address.
// Built afresh for each use; never fails: unreadable folders, files and lines
// contribute nothing.
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace ostrel::evidence {

struct BundleUrlIndex {
  // Identity key ("url:", "patent:", "paper:", "pn:"), trimmed and ASCII
  // lower-cased -> trimmed, non-empty address.
  std::unordered_map<std::string, std::string> urls;

  // Trims both and lower-cases the key; nothing happens when either is
  // empty; a later value replaces an earlier one.
  void insert(std::string_view key, std::string_view url);
  // The key is trimmed and lower-cased before the lookup.
  const std::string* find(std::string_view key) const;
};

// Row files are read in path order (the document-search root, then the
// quillop root, then the web root, bundle folders by name), so later rows and
// files win. Files that lie
// outside the session folder (through a link) are passed over. With `wanted`
// (keys trimmed and lower-cased), only those keys are kept: a caller that
// knows its lookups need not hold the whole index in memory.
BundleUrlIndex load_bundle_url_index(const std::filesystem::path& session_dir,
                                     const std::unordered_set<std::string>* wanted = nullptr);

}  // namespace ostrel::evidence
