#pragma once
// The session side of downloaded documents: the session's `downloads`
// folder, the session copy of a document (and its sidecar) kept in the
// shared cache, and the download index `downloads/index.json`.
//
// A session copy is an independent file, never a second name of the cache
// file: tools write session files in place (appends), and such a write must
// not reach the cache that every session shares. The copy is a reflink where
// the file system offers one, else a byte copy; it appears under its name
// only once complete. The index is replaced atomically, so a crash leaves the
// old or the new index and never a torn one that the next update would drop.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "infra/records/record.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::documents::download_support {

struct DownloadIndexItem {
  std::string id;  // the web fetch tool's cache file stem
  std::string url;
  std::string cache_path;    // UTF-8, invalid bytes as U+FFFD
  std::string session_path;  // likewise
  std::string downloaded_at;
  std::uint64_t file_size = 0;
  std::uint64_t line_count = 0;
  std::uint64_t char_count = 0;

  static constexpr infra::RecordForm form{.name = "DownloadIndexItem", .streams_text = true};
  static void describe(auto& f, auto& r) {
    f.required("id", r.id);
    f.required("url", r.url);
    f.required("cache_path", r.cache_path);
    f.required("session_path", r.session_path);
    f.required("downloaded_at", r.downloaded_at);
    f.required("file_size", r.file_size);
    f.required("line_count", r.line_count);
    f.required("char_count", r.char_count);
  }

  bool operator==(const DownloadIndexItem&) const = default;
};

// `index.json`: the entries in order of first download.
struct DownloadIndex {
  std::vector<DownloadIndexItem> items;

  static constexpr infra::RecordForm form{.name = "DownloadIndex", .streams_text = true};
  static void describe(auto& f, auto& r) { f.required("items", r.items); }

  bool operator==(const DownloadIndex&) const = default;
};

// The session folder's `downloads`, created with its parents. Error: the
// system's text, or "The session has no folder for downloads" for a state
// whose folder is empty or relative (never the process's working folder).
std::expected<std::filesystem::path, std::string> get_session_downloads_dir(const runtime::ToolSessionState& session);

// Gives `destination` the content of `source`. An existing destination
// (links followed) is kept as it is; missing parents are created. Error: the
// system's text of the failed step.
std::expected<void, std::string> ensure_link_or_copy(const std::filesystem::path& source,
                                                     const std::filesystem::path& destination);

// Places a cached document at `session_path`, then its sidecar beside it
// when the cache has one. Stops at the first failure (a placed document stays).
struct MaterializedDocument {
  bool sidecar_copied = false;  // the session's sidecar is now a copy of the cache's
};
std::expected<MaterializedDocument, std::string> materialize_cached_document(const std::filesystem::path& cache_path,
                                                             const std::filesystem::path& session_path);

// Replaces the entry with `id` in place, or appends it. A missing index, or
// one that does not parse as an index, starts an empty list; an index that
// cannot be read fails with the system's text and is left alone. Does not
// create `downloads_dir`.
std::expected<void, std::string> update_download_index(const std::filesystem::path& downloads_dir, const std::string& id,
                                                       const std::string& url,
                                                       const std::filesystem::path& cache_path,
                                                       const std::filesystem::path& session_path,
                                                       const std::string& downloaded_at, std::uint64_t file_size,
                                                       std::uint64_t line_count, std::uint64_t char_count);

}  // namespace ostrel::documents::download_support
