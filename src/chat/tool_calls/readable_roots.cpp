/*
 * Works out which folders a session may read results from and tests paths against them. Roots and
 * tested paths go through the same resolution, which is what makes comparing them meaningful. The
 * lazy holder computes the list once and then gives out the same one, so later changes to the
 * state do not show in it.
 */
#include "chat/tool_calls/readable_roots.hpp"

#include <system_error>

#include "infra/files/user_data_paths.hpp"
#include "runtime/kept_handle_selection.hpp"
#include "runtime/user_preferences.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {
namespace fs = std::filesystem;

namespace {

// The weak form lets the last parts of a path be missing, so a file not yet written still
// resolves. A relative path is refused first, as it would be taken from the process's working
// folder.
std::optional<fs::path> resolved(const fs::path& path) {
  if (path.empty() || !path.is_absolute()) return std::nullopt;
  std::error_code ec;
  auto canonical = fs::weakly_canonical(path, ec);
  if (ec) return std::nullopt;
  return canonical;
}

}  // namespace

std::vector<fs::path> readable_result_roots(const runtime::ToolSessionState& state) {
  std::vector<fs::path> roots;
  // An empty or relative root must not turn into the working folder.
  auto add = [&](const fs::path& root) {
    if (auto canonical_root = resolved(root)) roots.push_back(std::move(*canonical_root));
  };
  add(state.session_dir);
  if (auto downloads = infra::cache_downloads_dir()) add(*downloads);
  for (const auto& mount : state.folder_mounts) {
    auto root_text = infra::trim_whitespace(mount.root_path);
    // A NUL would end the path early once it reaches the system, so such a mount is skipped, as is
    // a blank one.
    if (root_text.empty() || root_text.find('\0') != std::string_view::npos) continue;
    add(runtime::expand_tilde_path(root_text));
  }
  // Which handles are roots depends on the map alone and is kept; each root
  // is still resolved on disk at every call.
  thread_local runtime::KeptHandleSelection<fs::path> handle_roots;
  const auto& handles = state.path_handles;
  // Answering none leaves a handle out of the selection; only skill workspaces and mounted folders
  // count as roots, so a handle to a single file never opens its surroundings.
  const auto& root_handles = handle_roots.follow(
      [&](const std::string& token) -> std::optional<fs::path> {
        auto found = handles.find(token);
        if (found == handles.end()) return std::nullopt;
        const auto kind = found->second.kind;
        if (kind != runtime::PathHandleKind::skill_workspace && kind != runtime::PathHandleKind::mounted_folder)
          return std::nullopt;
        return found->second.resolved_path;
      },
      handles);
  for (const auto& [token, root] : root_handles) add(root);
  return roots;
}

const std::vector<fs::path>& ReadableRoots::resolved() {
  if (!roots_) roots_ = readable_result_roots(*state_);
  return *roots_;
}

// With the root /data/s1, the path /data/s1/../s2/a resolves to /data/s2/a and gets none, although
// its text begins with the root.
std::optional<fs::path> resolve_within_readable_roots(const fs::path& path, const std::vector<fs::path>& roots) {
  auto target = resolved(path);
  if (!target) return std::nullopt;
  for (const auto& root : roots)
    if (infra::path_starts_with(*target, root)) return target;
  return std::nullopt;
}

}  // namespace ostrel::chat
