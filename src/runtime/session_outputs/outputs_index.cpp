#include "runtime/session_outputs/outputs_index.hpp"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "infra/clock.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/session_access.hpp"
#include "runtime/session_folders.hpp"
#include "runtime/session_outputs/output_rules.hpp"
#include "runtime/stored_chat_session.hpp"

namespace ostrel::runtime::session_outputs {
namespace {

namespace fs = std::filesystem;
using infra::OrderedJson;

int source_rank(const std::optional<std::string>& source) {
  if (source == "export") return 0;
  if (source == "image_asset") return 1;
  if (source == "filesystem") return 2;
  return 3;
}

// The text of `key`, or of `fallback` when `key` is absent; none for a value that is no text.
const std::string* text_with_fallback(const OrderedJson& object, const char* key, const char* fallback) {
  auto found = object.find(key);
  if (found == object.end()) found = object.find(fallback);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

// The components of `path` after those of `root`, joined by "/"; none when
// `path` does not start with `root` as written.
std::optional<std::string> relative_text(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;
    if (p == path.end() || *p != *r) return std::nullopt;
  }
  std::string relative;
  for (; p != path.end(); ++p) {
    if (p->empty()) continue;
    if (!relative.empty()) relative += '/';
    relative += infra::path_text(*p);
  }
  return relative;
}

void walk_session_folder(const SessionOutputRoot& root, OutputMerger& merger) {
  struct Pending {
    fs::path folder;
    std::size_t depth;
  };
  std::vector<Pending> folders{{root.folder, 0}};
  while (!folders.empty()) {
    Pending current = std::move(folders.back());
    folders.pop_back();
    std::error_code ec;
    fs::directory_iterator it(current.folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::path& path = it->path();
      // The entry's own type (a link is not followed), from the listing
      // where the file system gives it, so most entries cost no stat.
      std::error_code status_ec;
      const bool is_link = it->is_symlink(status_ec);
      if (status_ec) continue;
      const bool is_directory = !is_link && it->is_directory(status_ec);
      if (status_ec) continue;
      if (!should_descend_entry(path, current.depth + 1, is_directory)) continue;
      if (is_directory) {
        folders.push_back({path, current.depth + 1});
      } else if (!is_link && it->is_regular_file(status_ec) && !status_ec && is_visible_output_file(path)) {
        merger.add_candidate(root, {path, std::nullopt, "filesystem"});
      }
    }
  }
}

void add_chat_record_candidates(const SessionOutputRoot& root, const fs::path& canonical_root,
                                const StoredChatSession* chat, OutputMerger& merger) {
  if (chat == nullptr) return;
  std::vector<std::string> paths;
  if (chat->messages.is_array())
    for (const auto& message : chat->messages) collect_local_artifact_paths(message, paths);
  if (chat->progress_by_message_id.is_object())
    for (const auto& [id, items] : chat->progress_by_message_id.items())
      if (items.is_array())
        for (const auto& item : items) collect_local_artifact_paths(item, paths);
  for (const auto& raw : paths)
    if (auto resolved = resolve_candidate_in(root.folder, canonical_root, raw))
      merger.add_candidate(root, {std::move(resolved->path), std::nullopt, "export", std::move(resolved->canonical)});
}

void add_image_asset_candidates(const SessionOutputRoot& root, const fs::path& canonical_root, OutputMerger& merger) {
  auto runtime = read_session_runtime_state(root.folder / "session.runtime.json");
  if (!runtime) return;
  for (const auto& asset : runtime->image_assets) {
    if (asset.source_type != "local") continue;
    auto path = resolve_candidate_path_in(root.folder, canonical_root, asset.original_source);
    if (!path) continue;
    merger.add_candidate(
        root, {*path, resolve_candidate_path_in(root.folder, canonical_root, asset.preview_source.path_or_url),
               "image_asset"});
  }
}

}  // namespace

const std::optional<fs::path>& OutputMerger::canonical_root(const fs::path& folder) {
  if (folder != root_folder_ || root_folder_.empty()) {
    root_folder_ = folder;
    root_canonical_ = canonical_file_path(folder);
  }
  return root_canonical_;
}

void OutputMerger::add_candidate(const SessionOutputRoot& root, const OutputCandidate& candidate) {
  const fs::path& path = candidate.path;
  // The walk offers only files it found visible.
  if (candidate.source != "filesystem" && !is_visible_output_file(path)) return;
  struct stat metadata {};
  if (::lstat(path.c_str(), &metadata) != 0 || !S_ISREG(metadata.st_mode)) return;
  if (path.filename().empty()) return;
  auto type = file_type_for_path(path);
  if (!type) return;
  auto relative = relative_text(path, root.folder);
  if (!relative) return;
  // The candidate's canonical path serves both the root test and its key. A
  // walked file was reached without following a link below the root, so its
  // canonical path is the root's with the relative path appended.
  const auto& root_canonical = canonical_root(root.folder);
  if (!root_canonical) return;
  std::optional<fs::path> canonical = candidate.source == "filesystem" ? std::optional<fs::path>(*root_canonical / *relative)
                                     : candidate.canonical                ? candidate.canonical
                                                                          : canonical_file_path(path);
  if (!canonical || !infra::path_starts_with(*canonical, *root_canonical)) return;

  std::optional<std::string> preview_text;
  if (candidate.preview_path) {
    std::error_code ec;
    (void)fs::status(*candidate.preview_path, ec);
    auto preview_canonical = canonical_file_path(*candidate.preview_path);
    if (!ec && preview_canonical && infra::path_starts_with(*preview_canonical, *root_canonical))
      preview_text = infra::path_text(*candidate.preview_path);
  }

  SessionOutputFile record{.session_id = root.entry.id,
                           .session_title = root.entry.title,
                           .file_name = infra::path_text(path.filename()),
                           .relative_path = std::move(*relative),
                           .absolute_path = infra::path_text(path),
                           .file_size = static_cast<std::uint64_t>(metadata.st_size),
                           .file_type = std::move(*type),
                           .updated_at = metadata_modified_ms(metadata),
                           .source = candidate.source,
                           .preview_path = std::move(preview_text)};
  std::string key = infra::path_text(*canonical);

  bool suppressed = candidate.source == "filesystem" && suppressed_.contains(key);
  if (candidate.preview_path) {
    if (auto preview_key = canonical_path_key(*candidate.preview_path); preview_key && *preview_key != key)
      suppressed_.insert(*preview_key);
  }
  if (suppressed) return;

  auto stored = records_.find(key);
  if (stored == records_.end()) {
    records_.emplace(std::move(key), std::move(record));
  } else if (source_rank(record.source) < source_rank(stored->second.source)) {
    stored->second = std::move(record);
  }
}

std::vector<SessionOutputFile> OutputMerger::take_records() {
  std::vector<SessionOutputFile> records;
  records.reserve(records_.size());
  for (auto& [key, record] : records_) records.push_back(std::move(record));
  records_.clear();
  return records;
}

void collect_local_artifact_paths(const OrderedJson& value, std::vector<std::string>& out) {
  if (value.is_array()) {
    for (const auto& element : value) collect_local_artifact_paths(element, out);
    return;
  }
  if (!value.is_object()) return;
  const OrderedJson* path = nullptr;
  for (const char* key : {"pathOrUrl", "path_or_url", "absolutePath", "absolute_path"}) {
    if (auto found = value.find(key); found != value.end()) {
      path = &*found;
      break;
    }
  }
  if (path != nullptr && path->is_string()) {
    const std::string* source_type = text_with_fallback(value, "sourceType", "source_type");
    auto origin = value.find("origin");
    const std::string* artifact_key = text_with_fallback(value, "artifactKey", "artifact_key");
    bool matches = (source_type && *source_type == "local_path") ||
                   (origin != value.end() && origin->is_string() && *origin == "export_result") ||
                   (artifact_key && artifact_key->starts_with("export-file:"));
    if (matches) out.push_back(path->get<std::string>());
  }
  for (const auto& [key, nested] : value.items()) collect_local_artifact_paths(nested, out);
}

void order_output_entries(std::vector<SessionOutputFile>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const SessionOutputFile& a, const SessionOutputFile& b) {
    if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
    if (a.session_title != b.session_title) return a.session_title < b.session_title;
    return a.relative_path < b.relative_path;
  });
}

std::uint64_t current_sessions_index_mtime() {
  auto path = sessions_index_path();
  if (!path) return 0;
  struct stat metadata {};
  if (::stat(path->c_str(), &metadata) != 0) return 0;
  return metadata_modified_ms(metadata);
}

std::expected<SessionOutputsIndex, std::string> build_outputs_index() {
  auto sessions = load_sessions_index_or_rebuild();
  if (!sessions) return std::unexpected(sessions.error());
  auto dir = infra::sessions_dir();
  if (!dir) return std::unexpected(dir.error());
  // One listing of the sessions folder, each folder examined (its chat record
  // read) once, for every session's canonical folder and its chat record.
  auto survey = survey_session_folders(*dir, StoredChatRead::whole);
  if (!survey) return std::unexpected(survey.error());
  std::vector<std::pair<SessionOutputRoot, const StoredChatSession*>> roots;
  for (const auto& entry : *sessions) {
    if (auto valid = validate_session_id(entry.id); !valid) return std::unexpected(valid.error());
    const ExaminedSessionFolder* folder = survey->canonical(entry.id);
    if (folder == nullptr) continue;
    std::error_code ec;
    if (!fs::is_directory(folder->path, ec) || ec) continue;
    roots.push_back({{entry, folder->path}, folder->chat ? &*folder->chat : nullptr});
  }

  SessionOutputsIndex index;
  index.sessions_index_mtime = current_sessions_index_mtime();
  OutputMerger merger;
  for (const auto& [root, chat] : roots) {
    // A folder whose canonical path cannot be had holds no candidate that passes.
    if (auto canonical_root = canonical_file_path(root.folder)) {
      add_chat_record_candidates(root, *canonical_root, chat, merger);
      add_image_asset_candidates(root, *canonical_root, merger);
    }
    walk_session_folder(root, merger);
  }
  index.entries = merger.take_records();
  order_output_entries(index.entries);
  index.built_at_ms = infra::now_unix_millis();
  return index;
}

OrderedJson output_entries_to_json(const std::vector<SessionOutputFile>& entries) {
  OrderedJson list = OrderedJson::array();
  for (const auto& entry : entries) list.push_back(infra::write_record(entry));
  return list;
}

}  // namespace ostrel::runtime::session_outputs
