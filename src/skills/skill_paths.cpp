/*
 * Resolves the skill store's locations one by one, so that a failure in one leaves the others
 * usable. The state file, trash and history derive from the user root and are present only
 * together with it.
 */
#include "skills/skill_paths.hpp"

#include "infra/config/settings.hpp"
#include "infra/files/path_status.hpp"
#include "infra/files/user_data_paths.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

// Drops the error, since SkillPaths shows an unavailable location only as absent.
std::optional<fs::path> present(const infra::PathResult& path) {
  if (!path) return std::nullopt;
  return *path;
}

// The candidate root and its three sub-folders, or none at the first that
// cannot be made.
std::optional<fs::path> make_user_skills_root(const fs::path& candidate) {
  // The candidate comes first, as the other three lie inside it.
  for (const fs::path& dir : {candidate, candidate / ".state", candidate / ".trash", candidate / ".history"}) {
    if (!infra::ensure_dir(dir)) return std::nullopt;
  }
  return candidate;
}

}  // namespace

SkillPaths SkillPaths::from_user_data_paths() {
  SkillPaths paths;
  if (auto root = infra::user_data_root_dir()) {
    std::error_code ec;
    const fs::path system = *root / ".system_skills";
    // symlink_status does not follow a link, so a link counts as existing even when its target is
    // gone. An error counts as not existing.
    if (fs::exists(fs::symlink_status(system, ec))) paths.system_skills_dir = system;
  }
  std::optional<fs::path> candidate;
  // A configured root that cannot be made is not replaced by the default one; the user root is
  // then absent.
  if (auto configured = infra::env_var("OSTREL_USER_SKILLS_ROOT"); configured && !configured->empty()) {
    candidate = fs::path(*configured);
  } else {
    candidate = present(infra::skills_dir());
  }
  if (candidate) paths.user_skills_root = make_user_skills_root(*candidate);
  paths.hub_skills_dir = present(infra::hub_skills_dir());
  if (paths.user_skills_root) {
    paths.state_file = *paths.user_skills_root / ".state" / "skills_state.json";
    paths.trash_dir = *paths.user_skills_root / ".trash";
    paths.history_dir = *paths.user_skills_root / ".history";
  }
  paths.exports_dir = present(infra::skill_package_exports_dir());
  return paths;
}

std::expected<void, std::string> ensure_skill_base_dirs(const fs::path& skill_dir) {
  for (const char* name : {"references", "scripts", "assets"}) {
    if (auto made = infra::ensure_dir(skill_dir / name); !made) return std::unexpected(made.error());
  }
  return {};
}

}  // namespace ostrel::skills
