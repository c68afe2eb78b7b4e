#include "runtime/session_outputs/outputs_index.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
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

bool final_component_empty(const fs::path& path) {
  const std::string& text = path.native();
  return text.empty() || text.ends_with('/');
}

// The components of `path` after those of `root`, joined by "/"; none when
// `path` does not start with `root` as written.
std::optional<std::string> relative_text(const fs::path& path, const fs::path& root) {
  // The text after the root's and a slash, when it holds no empty component,
  // is those components joined already.
  const std::string& root_text = root.native();
  const std::string& path_text = path.native();
  if (!root_text.empty() && !root_text.ends_with('/') && path_text.size() > root_text.size() + 1 &&
      path_text.starts_with(root_text) && path_text[root_text.size()] == '/') {
    std::string_view rest = std::string_view(path_text).substr(root_text.size() + 1);
    if (!rest.starts_with('/') && !rest.ends_with('/') && rest.find("//") == std::string_view::npos)
      return infra::utf8_sanitize(rest);
  }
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

struct CloseListing {
  void operator()(DIR* listing) const { ::closedir(listing); }
};
using Listing = std::unique_ptr<DIR, CloseListing>;

// A listing of the folder the descriptor names; it owns the descriptor.
Listing open_listing(infra::UniqueFd fd) {
  Listing listing(::fdopendir(fd.get()));
  if (listing) (void)fd.release();
  return listing;
}

// One folder of the walk: its listing (whose descriptor its subfolders are
// opened from), its path and depth below the session folder, and the
// subfolders listed in it but not yet entered.
struct WalkFolder {
  Listing listing;
  std::string path;
  std::size_t depth;
  std::vector<std::string> subfolders;
};

// Lists the folder: visible regular files become candidates, with their own
// metadata read relative to the folder; subfolders the filter keeps are
// noted for later.
void list_walk_folder(WalkFolder& folder, const SessionOutputRoot& root, OutputMerger& merger) {
  const int at = ::dirfd(folder.listing.get());
  while (const dirent* entry = ::readdir(folder.listing.get())) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // The entry's own type (a link is not followed), from the listing where
    // the file system gives it.
    unsigned char type = entry->d_type;
    struct stat metadata {};
    bool have_metadata = false;
    if (type == DT_UNKNOWN) {
      if (::fstatat(at, name, &metadata, AT_SYMLINK_NOFOLLOW) != 0) continue;
      have_metadata = true;
      type = S_ISDIR(metadata.st_mode) ? DT_DIR : S_ISREG(metadata.st_mode) ? DT_REG : DT_LNK;
    }
    if (type != DT_DIR && type != DT_REG) continue;
    std::string path = folder.path;
    if (!path.ends_with('/')) path += '/';
    path += name;
    if (!should_descend_entry(path, folder.depth + 1, type == DT_DIR)) continue;
    if (type == DT_DIR) {
      folder.subfolders.emplace_back(name);
    } else if (is_visible_output_file(path)) {
      if (!have_metadata && ::fstatat(at, name, &metadata, AT_SYMLINK_NOFOLLOW) != 0) continue;
      merger.add_candidate(root, {fs::path(std::move(path)), std::nullopt, "filesystem", std::nullopt, metadata});
    }
  }
}

// Each folder is entered from its parent's descriptor without following a
// link, so a folder swapped for a link while the walk runs is not entered.
// Folders are entered last-listed first, each listed whole before any of its
// subfolders; only the folders on the way down stay open.
void walk_session_folder(const OpenedSessionFolder& opened, const SessionOutputRoot& root, OutputMerger& merger) {
  Listing top = open_listing(infra::UniqueFd(::openat(opened.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  if (!top) return;
  std::vector<WalkFolder> stack;
  stack.push_back({std::move(top), root.folder.native(), 0, {}});
  list_walk_folder(stack.back(), root, merger);
  while (!stack.empty()) {
    WalkFolder& current = stack.back();
    if (current.subfolders.empty()) {
      stack.pop_back();
      continue;
    }
    std::string name = std::move(current.subfolders.back());
    current.subfolders.pop_back();
    Listing listing = open_listing(infra::UniqueFd(
        ::openat(::dirfd(current.listing.get()), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
    if (!listing) continue;
    std::string path = current.path;
    if (!path.ends_with('/')) path += '/';
    path += name;
    stack.push_back({std::move(listing), std::move(path), current.depth + 1, {}});
    list_walk_folder(stack.back(), root, merger);
  }
}

void add_chat_record_candidates(const SessionOutputRoot& root, OpenedSessionFolder& folder,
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
    if (auto resolved = resolve_candidate_in(folder, raw))
      merger.add_candidate(root, {std::move(resolved->path), std::nullopt, "export", std::move(resolved->canonical),
                                  resolved->metadata});
}

void add_image_asset_candidates(const SessionOutputRoot& root, OpenedSessionFolder& folder,
                                OutputMerger& merger) {
  auto runtime = read_session_runtime_state(root.folder / "session.runtime.json");
  if (!runtime) return;
  for (const auto& asset : runtime->image_assets) {
    if (asset.source_type != "local") continue;
    auto resolved = resolve_candidate_in(folder, asset.original_source);
    if (!resolved) continue;
    auto preview = resolve_candidate_in(folder, asset.preview_source.path_or_url);
    OutputCandidate candidate{std::move(resolved->path), std::nullopt, "image_asset", std::move(resolved->canonical),
                              resolved->metadata};
    if (preview) {
      candidate.preview_path = std::move(preview->path);
      candidate.preview_canonical = std::move(preview->canonical);
    }
    merger.add_candidate(root, candidate);
  }
}

}  // namespace

const std::optional<fs::path>& OutputMerger::canonical_root(const SessionOutputRoot& root) {
  if (root.folder != root_folder_ || root_folder_.empty()) {
    root_folder_ = root.folder;
    root_canonical_ = root.canonical ? root.canonical : canonical_file_path(root.folder);
    root_canonical_text_ = root_canonical_ ? infra::path_text(*root_canonical_) : std::string();
  }
  return root_canonical_;
}

void OutputMerger::add_candidate(const SessionOutputRoot& root, const OutputCandidate& candidate) {
  const fs::path& path = candidate.path;
  // The walk offers only files it found visible.
  if (candidate.source != "filesystem" && !is_visible_output_file(path.native())) return;
  struct stat metadata {};
  if (candidate.metadata) {
    metadata = *candidate.metadata;
  } else if (::lstat(path.c_str(), &metadata) != 0) {
    return;
  }
  if (!S_ISREG(metadata.st_mode)) return;
  if (final_component_empty(path)) return;
  auto type = file_type_for_path(path.native());
  if (!type) return;
  auto relative = relative_text(path, root.folder);
  if (!relative || relative->empty()) return;
  // The candidate's canonical path serves both the root test and its key. A
  // walked file was reached without following a link below the root, so its
  // canonical path is the root's with the relative path appended.
  const auto& root_canonical = canonical_root(root);
  if (!root_canonical) return;
  std::string key;
  if (candidate.source == "filesystem") {
    key = root_canonical_text_;
    if (!key.ends_with('/')) key += '/';
    key += *relative;
  } else {
    std::optional<fs::path> canonical = candidate.canonical ? candidate.canonical : canonical_file_path(path);
    if (!canonical || !infra::path_starts_with(*canonical, *root_canonical)) return;
    key = infra::path_text(*canonical);
  }

  // A preview the caller resolved comes with its canonical path, found to exist.
  std::optional<std::string> preview_text;
  std::optional<std::string> preview_key;
  if (candidate.preview_path) {
    std::error_code ec;
    std::optional<fs::path> preview_canonical = candidate.preview_canonical;
    if (!preview_canonical) {
      (void)fs::status(*candidate.preview_path, ec);
      preview_canonical = canonical_file_path(*candidate.preview_path);
    }
    if (!ec && preview_canonical && infra::path_starts_with(*preview_canonical, *root_canonical))
      preview_text = infra::path_text(*candidate.preview_path);
    if (preview_canonical) preview_key = infra::path_text(*preview_canonical);
  }

  SessionOutputFile record{.session_id = root.entry.id,
                           .session_title = root.entry.title,
                           .file_name = relative->substr(relative->rfind('/') + 1),
                           .relative_path = std::move(*relative),
                           .absolute_path = infra::path_text(path),
                           .file_size = static_cast<std::uint64_t>(metadata.st_size),
                           .file_type = std::move(*type),
                           .updated_at = metadata_modified_ms(metadata),
                           .source = candidate.source,
                           .preview_path = std::move(preview_text)};

  bool suppressed = candidate.source == "filesystem" && suppressed_.contains(key);
  if (preview_key && *preview_key != key) suppressed_.insert(*preview_key);
  if (suppressed) return;

  // try_emplace leaves the record alone when the key is taken.
  auto [stored, inserted] = records_.try_emplace(std::move(key), std::move(record));
  if (!inserted && source_rank(record.source) < source_rank(stored->second.source)) stored->second = std::move(record);
}

std::vector<SessionOutputFile> OutputMerger::take_records() {
  // Records equal in time, title and relative path keep the order of their
  // keys; keys are unique, so the order is total and each record moves once.
  std::vector<std::pair<const std::string, SessionOutputFile>*> order;
  order.reserve(records_.size());
  for (auto& stored : records_) order.push_back(&stored);
  std::sort(order.begin(), order.end(), [](const auto* x, const auto* y) {
    const SessionOutputFile& a = x->second;
    const SessionOutputFile& b = y->second;
    if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
    if (int titles = a.session_title.compare(b.session_title); titles != 0) return titles < 0;
    if (int paths = a.relative_path.compare(b.relative_path); paths != 0) return paths < 0;
    return x->first < y->first;
  });
  std::vector<SessionOutputFile> records;
  records.reserve(order.size());
  for (auto* stored : order) records.push_back(std::move(stored->second));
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

std::expected<SessionOutputsIndex, std::string> build_outputs_index() {
  auto loaded = load_versioned_sessions_index();
  if (!loaded) return std::unexpected(loaded.error());
  const std::vector<SessionIndexEntry>* sessions = &loaded->entries;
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
    roots.push_back({{entry, folder->path}, folder->chat ? &*folder->chat : nullptr});
  }

  SessionOutputsIndex index;
  index.sessions_index_mtime = loaded->version.file_mtime_ms;
  index.sessions_index_version = loaded->version.version;
  // The sessions folder is opened once; each session folder that is a plain
  // entry of it is opened from its descriptor, one at a time.
  auto sessions_folder = open_session_folder(*dir);
  OutputMerger merger;
  for (auto& [root, chat] : roots) {
    // No directory, or one without a canonical path: nothing in it could pass.
    auto folder = sessions_folder ? open_session_folder_in(*sessions_folder, root.folder)
                                  : open_session_folder(root.folder);
    if (!folder) continue;
    root.canonical = folder->canonical;
    add_chat_record_candidates(root, *folder, chat, merger);
    add_image_asset_candidates(root, *folder, merger);
    walk_session_folder(*folder, root, merger);
  }
  index.entries = merger.take_records();
  index.built_at_ms = infra::now_unix_millis();
  return index;
}

OrderedJson output_entries_to_json(const std::vector<SessionOutputFile>& entries) {
  OrderedJson list = OrderedJson::array();
  for (const auto& entry : entries) list.push_back(infra::write_record(entry));
  return list;
}

}  // namespace ostrel::runtime::session_outputs
