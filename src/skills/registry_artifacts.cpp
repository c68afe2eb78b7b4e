/*
 * Derives three lists from a session without changing it: mounted folders, root handles, and the
 * newest artifacts up to a fixed limit. What comes from path handles is kept per thread and
 * updated from the maps' change records, while mounts and images are walked again at every call.
 * When paths are to be omitted, the path fields stay empty and the rest of each entry is
 * unchanged.
 */
#include "skills/registry_artifacts.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <tuple>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/kept_handle_selection.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;
using context_packs::ArtifactHandleSnapshot;
using runtime::PathHandleKind;

constexpr std::size_t artifact_registry_limit = 24;

std::optional<std::string> shown_path(const fs::path& path, bool omit_paths) {
  if (omit_paths) return std::nullopt;
  return infra::path_text(path);
}

std::string recoverability_of(const runtime::PathHandleEntry& entry) {
  return entry.expires_with_turn ? "hot_handle" : "durable_path";
}

// The kind a root handle is listed under; none for handles that are not roots.
std::optional<std::string_view> root_kind(std::string_view handle, PathHandleKind kind) {
  switch (kind) {
    case PathHandleKind::session:
    case PathHandleKind::mounted_folder:
      return runtime::path_handle_kind_text(kind);
    case PathHandleKind::skill_workspace:
      // The kind is not enough here: a skill workspace handle without this prefix is no root and
      // is left out.
      if (handle.starts_with("@skillws:")) return runtime::path_handle_kind_text(kind);
      return std::nullopt;
    case PathHandleKind::skill:
      if (handle.starts_with("@skillfs:")) return runtime::path_handle_kind_text(kind);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// Tool outputs outrank uploads, which outrank persistent files.
std::optional<int> artifact_rank(PathHandleKind kind) {
  switch (kind) {
    case PathHandleKind::tool_output:
      return 2;
    case PathHandleKind::upload:
      return 1;
    case PathHandleKind::persistent_file:
      return 0;
    default:
      return std::nullopt;
  }
}

// A handle or an image the registry may list; its snapshot is built only if
// it is among those kept.
struct ArtifactCandidate {
  // Images leave this at 0, so they come after every handle that has a registration time.
  std::uint64_t registered_at_ms = 0;
  int rank = 0;
  // The three pointers refer into the session, so a candidate must not outlive the call that made
  // it. One of entry and image is set, and the final loop picks its branch by testing entry.
  const std::string* handle = nullptr;
  const runtime::PathHandleEntry* entry = nullptr;  // else the image
  const runtime::SessionImageAsset* image = nullptr;
  std::size_t order = 0;  // as found: the last tie-break
};

// Lowercased ASCII, "/" separators, no surrounding whitespace.
std::string data_source_form(std::string_view text) {
  // " Out\Results.NDJSON" becomes "out/results.ndjson", so the tests on names and endings need one
  // spelling only.
  std::string form = infra::ascii_lowercase(infra::trim_whitespace(text));
  std::ranges::replace(form, '\\', '/');
  return form;
}

// Newest first, then by rank, then by handle.
struct NewestFirst {
  using Key = std::tuple<std::uint64_t, int, std::string>;  // registered at, rank, handle
  bool operator()(const Key& a, const Key& b) const {
    // Time and rank are swapped between the sides to sort downwards, while the handle sorts
    // upwards. (200, 0, "b") comes before (100, 2, "a"), and (100, 2, "b") before (100, 1, "a").
    // The handle also keeps keys distinct, as a set would drop an equal one.
    return std::tie(std::get<0>(b), std::get<1>(b), std::get<2>(a)) <
           std::tie(std::get<0>(a), std::get<1>(a), std::get<2>(b));
  }
};
using NewestArtifactHandles = std::set<NewestFirst::Key, NewestFirst>;

// The handles the registry may list, in its order, kept between calls and
// brought up to date from both maps' change records: the registry is built
// at every step and a long turn's handles grow with it.
const NewestArtifactHandles& newest_artifact_handles(const runtime::SessionState& session) {
  using Ranked = std::pair<std::uint64_t, int>;  // registered at, rank
  // The selection remembers the time and rank each handle was filed under, and the set holds the
  // same handles in sorted order. They must change together, which the second callback below sees
  // to.
  struct Kept {
    runtime::KeptHandleSelection<Ranked, 2> ranked;
    NewestArtifactHandles ordered;
  };
  // Each thread has its own copy, so no lock is needed; the reference returned is to that copy,
  // and a later call on the same thread may change what it shows.
  thread_local Kept kept;
  const auto& handles = session.path_handles;
  const auto& metadata = session.path_handle_metadata;
  kept.ranked.follow(
      [&](const std::string& handle) -> std::optional<Ranked> {
        auto entry = handles.find(handle);
        if (entry == handles.end()) return std::nullopt;
        auto rank = artifact_rank(entry->second.kind);
        // Answering none also takes out a handle listed before, for instance when its entry now
        // has another kind.
        if (!rank) return std::nullopt;
        auto found = metadata.find(handle);
        // A handle without metadata or without a time counts as registered at 0 and so sorts among
        // the oldest.
        return Ranked{found == metadata.end() ? 0 : found->second.registered_at_ms.value_or(0), *rank};
      },
      [&](const std::string& handle, const Ranked* was, const Ranked* now) {
        // A set's keys cannot be edited in place, so the old key is erased by its old values. A
        // handle moving from time 100 to 300 loses its key with 100 and gains one with 300;
        // without the erase it would be listed twice.
        if (was) kept.ordered.erase({was->first, was->second, handle});
        if (now) kept.ordered.insert({now->first, now->second, handle});
      },
      handles, metadata);
  return kept.ordered;
}

}  // namespace

std::vector<WorkingFolderSnapshot> working_folder_snapshots(const runtime::SessionState& session, bool omit_paths) {
  std::vector<WorkingFolderSnapshot> folders;
  // The root path is passed on as the session stores it, with no tilde expansion and no look at
  // the disk, unlike in handle_root_snapshots.
  for (const runtime::SessionFolderMount& mount : session.folder_mounts)
    folders.push_back({.mount_id = mount.mount_id,
                       .label = mount.label,
                       .root_path = omit_paths ? std::nullopt : std::optional(mount.root_path),
                       .writable = mount.writable});
  std::ranges::stable_sort(folders, {}, &WorkingFolderSnapshot::mount_id);
  return folders;
}

std::vector<HandleRootSnapshot> handle_root_snapshots(const runtime::SessionState& session, bool omit_paths) {
  // The handles' roots are kept between calls and followed from the map's
  // change record (one selection for each way of showing paths); the mounts
  // are looked at on disk at every call.
  thread_local std::array<runtime::KeptHandleSelection<HandleRootSnapshot>, 2> kept;
  const auto& handles = session.path_handles;
  // The path is part of the kept snapshot, so a single selection would give a caller that omits
  // paths the entries built for one that shows them.
  const auto& kept_roots = kept[omit_paths ? 1 : 0].follow(
      [&](const std::string& handle) -> std::optional<HandleRootSnapshot> {
        auto entry = handles.find(handle);
        if (entry == handles.end()) return std::nullopt;
        auto kind = root_kind(handle, entry->second.kind);
        if (!kind) return std::nullopt;
        return HandleRootSnapshot{.handle = handle,
                                  .kind = std::string(*kind),
                                  .path = shown_path(entry->second.resolved_path, omit_paths),
                                  .recoverability = recoverability_of(entry->second)};
      },
      handles);
  std::vector<HandleRootSnapshot> roots;
  roots.reserve(kept_roots.size() + session.folder_mounts.size());
  for (const auto& [handle, root] : kept_roots) roots.push_back(root);
  for (const runtime::SessionFolderMount& mount : session.folder_mounts) {
    std::string handle = "@folder:" + std::string(infra::trim_whitespace(mount.mount_id));
    // The roots grow within this loop, so this catches a handle from the map as well as an earlier
    // mount with the same trimmed id. The first one stays.
    if (std::ranges::any_of(roots, [&](const HandleRootSnapshot& root) { return root.handle == handle; })) continue;
    const std::string_view root_text = infra::trim_whitespace(mount.root_path);
    if (root_text.empty()) continue;
    const fs::path root = runtime::expand_tilde_path(root_text);
    std::error_code ec;
    // The tilde is expanded before this test, so "~/work" can pass as absolute. Relative paths and
    // folders that are gone are passed over silently, and the error code keeps the disk check from
    // throwing.
    if (!root.is_absolute() || !fs::is_directory(root, ec)) continue;
    roots.push_back({.handle = std::move(handle),
                     .kind = "mounted_folder",
                     .path = shown_path(root, omit_paths),
                     .recoverability = "durable_path"});
  }
  // The mounts were appended behind the kept handles, so the whole list is sorted once more.
  std::ranges::stable_sort(roots, {}, &HandleRootSnapshot::handle);
  return roots;
}

ArtifactRegistrySnapshot artifact_registry_snapshot(const runtime::SessionState& session, bool omit_paths) {
  const auto& newest = newest_artifact_handles(session);
  std::vector<ArtifactCandidate> candidates;
  // Only the first kept handles can be among the first kept of all.
  for (const auto& [registered_at, rank, handle] : newest) {
    if (candidates.size() == artifact_registry_limit) break;
    // The lookup needs no check for a missing entry, because the set was brought in line with this
    // same map just above.
    auto entry = session.path_handles.find(handle);
    candidates.push_back({.registered_at_ms = registered_at,
                          .rank = rank,
                          .handle = &entry->first,
                          .entry = &entry->second,
                          .order = candidates.size()});
  }
  // Has to be taken before the images are added: until then the candidates are handles only, and
  // afterwards the unsigned difference could wrap.
  const std::size_t skipped_handles = newest.size() - candidates.size();
  // A generated image ranks with tool outputs and any other image with uploads.
  for (const auto& [key, asset] : session.image_assets)
    candidates.push_back({.rank = asset.origin_kind == "generated" ? 2 : 1,
                          .handle = &asset.image_ref,
                          .image = &asset,
                          .order = candidates.size()});
  // Newest first, then by rank, then by handle; only the kept ones are
  // ordered and built, however many the session holds.
  const auto before = [](const ArtifactCandidate& a, const ArtifactCandidate& b) {
    // The order found settles what is left, such as two images with the same reference, so the
    // result does not depend on the sorting algorithm.
    return std::tie(b.registered_at_ms, b.rank, *a.handle, a.order) <
           std::tie(a.registered_at_ms, a.rank, *b.handle, b.order);
  };
  ArtifactRegistrySnapshot registry;
  if (skipped_handles + candidates.size() > artifact_registry_limit) {
    // With 30 handles and 5 images there are 6 skipped handles and 29 candidates, so 6 + 29 - 24 =
    // 11 are omitted. Handles are skipped only once 24 candidates exist, so the partial sort has
    // enough elements whenever this branch runs.
    registry.omitted_count = skipped_handles + candidates.size() - artifact_registry_limit;
    std::ranges::partial_sort(candidates, candidates.begin() + artifact_registry_limit, before);
    candidates.resize(artifact_registry_limit);
  } else {
    std::ranges::sort(candidates, before);
  }
  for (const ArtifactCandidate& candidate : candidates) {
    if (const runtime::PathHandleEntry* entry = candidate.entry) {
      registry.handles.push_back({.handle = *candidate.handle,
                                  .kind = std::string(runtime::path_handle_kind_text(entry->kind)),
                                  .path = shown_path(entry->resolved_path, omit_paths),
                                  .recoverability = recoverability_of(*entry),
                                  .structured_data_source = structured_search_data_source_snapshot(*candidate.handle, *entry)});
    } else {
      const runtime::SessionImageAsset& asset = *candidate.image;
      const bool generated = asset.origin_kind == "generated";
      registry.handles.push_back({.handle = asset.image_ref,
                                  .kind = generated ? "generated_image" : "image",
                                  .path = omit_paths ? std::nullopt : std::optional(asset.original_source),
                                  .recoverability = "durable_path",
                                  .provenance = asset.provenance});
    }
  }
  return registry;
}

std::optional<context_packs::StructuredDataSourceSnapshot> structured_search_data_source_snapshot(
    std::string_view handle, const runtime::PathHandleEntry& entry) {
  // Anything but a readable tool output has no data source, whatever its name.
  if (entry.kind != PathHandleKind::tool_output || !entry.readable) return std::nullopt;
  // Either the handle's name or the end of the path is enough, and the results test comes first,
  // so it wins when both fit. The ending is matched as plain text: "/tmp/my_results.ndjson" counts
  // as well.
  const std::string name = data_source_form(handle);
  const std::string path = data_source_form(infra::path_text(entry.resolved_path));
  std::string kind;
  // "result_files_results_ndjson" and "result_files_search_trace_json" included.
  if (name.contains("results_ndjson") || path.ends_with("results.ndjson"))
    kind = "search_results_ndjson";
  else if (name.contains("search_trace_json") || path.ends_with("search_trace.json"))
    kind = "search_trace_json";
  else
    return std::nullopt;
  return context_packs::StructuredDataSourceSnapshot{
      .kind = std::move(kind),
      .preferred_use = "Use this handle as a files read source or python.run read argument for charts, tables, and statistics.",
      .scope_note = "Returned rows are topk/sample unless the trace or a later exact read proves full-corpus coverage."};
}

}  // namespace ostrel::skills
