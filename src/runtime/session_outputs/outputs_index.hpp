#pragma once
// The outputs index: every output file of every session, newest first, built
// from each session's chat records (exported files), its local image assets
// and a walk of its folder. One file is listed once, under the best source
// that named it; an image asset's preview is not listed by itself.
#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_index.hpp"

namespace ostrel::runtime::session_outputs {

struct SessionOutputFile {
  std::string session_id;
  std::string session_title;
  std::string file_name;
  std::string relative_path;  // "/" between components
  std::string absolute_path;
  std::uint64_t file_size = 0;
  std::string file_type;
  std::uint64_t updated_at = 0;
  std::optional<std::string> source;  // "export", "image_asset" or "filesystem"
  std::optional<std::string> preview_path;

  bool operator==(const SessionOutputFile&) const = default;

  static constexpr infra::RecordForm form{.name = "SessionOutputFile"};
  static void describe(auto& f, auto& r) {
    f.required("sessionId", r.session_id);
    f.required("sessionTitle", r.session_title);
    f.required("fileName", r.file_name);
    f.required("relativePath", r.relative_path);
    f.required("absolutePath", r.absolute_path);
    f.required("fileSize", r.file_size);
    f.required("fileType", r.file_type);
    f.required("updatedAt", r.updated_at);
    f.optional("source", r.source);
    f.optional("previewPath", r.preview_path);
  }
};

struct SessionOutputsIndex {
  std::vector<SessionOutputFile> entries;
  std::uint64_t built_at_ms = 0;
  // The modification time of sessions.index.json holding the entries the
  // build read; 0 when it was missing or did not hold them yet.
  std::uint64_t sessions_index_mtime = 0;
  // Which change of the held sessions index the build read (kept in memory only).
  SessionIndexVersion sessions_index_version{};

  bool operator==(const SessionOutputsIndex&) const = default;

  static constexpr infra::RecordForm form{.name = "SessionOutputsIndex"};
  static void describe(auto& f, auto& r) {
    f.required("entries", r.entries);
    f.required("builtAtMs", r.built_at_ms);
    f.required("sessionsIndexMtime", r.sessions_index_mtime);
  }
};

struct OutputCandidate {
  std::filesystem::path path;
  std::optional<std::filesystem::path> preview_path;
  std::string source;
  // What the caller has just looked up: the canonical path, the file's own
  // metadata (links not followed) and the preview's canonical path.
  std::optional<std::filesystem::path> canonical = std::nullopt;
  std::optional<struct stat> metadata = std::nullopt;
  std::optional<std::filesystem::path> preview_canonical = std::nullopt;
};

struct SessionOutputRoot {
  SessionIndexEntry entry;
  std::filesystem::path folder;
  // The folder's canonical path when the caller has worked it out.
  std::optional<std::filesystem::path> canonical = std::nullopt;
};

// One build's merge of candidates: one record per file (by canonical path),
// the best source winning, previews of image assets kept out of the walk.
class OutputMerger {
 public:
  void add_candidate(const SessionOutputRoot& root, const OutputCandidate& candidate);
  // The records in the order of the list: newest `updatedAt` first, then by
  // session title, then by relative path (bytes), then by path key. The
  // merger is spent afterwards.
  std::vector<SessionOutputFile> take_records();

 private:
  // The root folder's canonical path, worked out once per root.
  const std::optional<std::filesystem::path>& canonical_root(const SessionOutputRoot& root);

  std::unordered_map<std::string, SessionOutputFile> records_;
  std::set<std::string> suppressed_;
  std::filesystem::path root_folder_;
  std::optional<std::filesystem::path> root_canonical_;
  std::string root_canonical_text_;
};

// Appends the local paths a chat record names as produced files: objects
// whose path key ("pathOrUrl", "path_or_url", "absolutePath", "absolute_path")
// is marked "local_path", "export_result" or an "export-file:" artifact;
// nested values are searched too.
void collect_local_artifact_paths(const infra::OrderedJson& value, std::vector<std::string>& out);

// Fails only when the sessions index cannot be loaded or a session's folder
// lookup fails; everything else drops one candidate or one group.
std::expected<SessionOutputsIndex, std::string> build_outputs_index();

// The entries as the list command answers them, compact.
infra::OrderedJson output_entries_to_json(const std::vector<SessionOutputFile>& entries);

}  // namespace ostrel::runtime::session_outputs
