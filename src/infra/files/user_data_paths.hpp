#pragma once
// The user-data root (~/Documents/Ostrel) and the shared folders below it.
// Every folder function returns the absolute path and creates the folder, with
// its missing parents, on every call. Nothing is cached: HOME is read anew.
// Also the two other roots: the application-data folder and the resource folder.
#include <expected>
#include <filesystem>
#include <string>

namespace ostrel::infra {

using PathResult = std::expected<std::filesystem::path, std::string>;

// The user's home folder: HOME from the environment map, else the password
// database; "Could not find home directory" when neither gives one.
PathResult home_dir();

// Creates `dir` and its missing parents, each 0700 (what lives under the
// user's data is the user's alone); an existing folder is success and keeps
// its mode. Beneath a session folder no link leading out is followed
// (confined_folders.hpp).
PathResult ensure_dir(const std::filesystem::path& dir);

// Owner-only modes for everything the application writes under the user's
// data: folders, state, logs, memory, diagnostics, the records of a session.
// Mounted folders keep the ordinary modes, and so does what tools write in
// the user's folders (write_file_atomic_at).
inline constexpr std::filesystem::perms kPrivateDirMode = std::filesystem::perms::owner_all;
inline constexpr std::filesystem::perms kPrivateFileMode =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// ensure_dir, and the folder itself 0700: created so, or narrowed to it when
// it exists with more (a symbolic link is left as it is).
PathResult ensure_private_dir(const std::filesystem::path& dir);

// Narrows an existing file we own to 0600 (links are left as they are):
// for files written before the application made them private.
void narrow_to_private_file(const std::filesystem::path& path);

PathResult user_data_root_dir();
// The paths of the two, made of HOME alone: nothing is created or looked at.
PathResult user_data_root_path();
PathResult sessions_path();
PathResult sessions_dir();
PathResult skills_dir();
PathResult hub_skills_dir();  // moves an old `hub_skills` folder to `.skills` first
PathResult hub_skills_state_dir();  // private
PathResult app_state_dir();  // private
PathResult workspaces_dir();
PathResult mcp_dir();
PathResult exec_dir();  // private
// The application's own temporary folder, `.tmp` of the user-data root: per
// user, private, and on the user-data root's file system, so that moving a
// staged folder into place stays a rename.
PathResult app_temp_dir();
// The per-user temporary folder for short-lived work folders handed to other
// programs: `ostrel-tmp-<16 hex of the user-data root>` in XDG_RUNTIME_DIR
// when that is an absolute folder of ours closed to others, else
// `app_temp_dir()`. Private (0700), never the shared /tmp.
PathResult user_temp_dir();
PathResult cache_downloads_dir();
PathResult skill_package_repairs_dir();
PathResult skill_package_exports_dir();
PathResult long_term_memory_dir();
PathResult long_term_memory_db_dir();
PathResult long_term_memory_runtime_workspace_dir();
PathResult runtime_root_dir();
PathResult runtime_bin_dir();
PathResult runtime_cache_dir();
PathResult runtime_uv_cache_dir();
PathResult runtime_python_cache_dir();
PathResult runtime_python_dir();
PathResult runtime_workspaces_dir();
PathResult runtime_shared_envs_dir();
PathResult runtime_shared_envs_locks_dir();
PathResult runtime_shared_workspace_envs_dir();
PathResult runtime_shared_envs_quarantine_dir();
PathResult runtime_system_python_root_dir();
// A file path: only its folder is created.
PathResult long_term_memory_sqlite_path();

// Whether `path` lies inside the root, compared on canonical paths by whole
// components. A path that cannot be resolved is an error, never false.
std::expected<bool, std::string> path_is_within_user_data_root(const std::filesystem::path& path);

// $XDG_DATA_HOME/com.ostrel.desktop (default ~/.local/share/com.ostrel.desktop), created.
PathResult app_data_dir();

// The folder that holds the running executable.
PathResult executable_dir();

// OSTREL_RESOURCE_DIR when set, else `resources` beside the executable. Not created.
PathResult resource_dir();

// True when `path` equals `root` or lies below it, comparing whole components
// of the two paths as given (callers canonicalise first).
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& root);

// path_starts_with(path.lexically_normal(), root) for a root in its normal
// form, without building the normal form of a path that already is one (a
// check run over every handle of a session at every call).
bool normal_path_starts_with(const std::filesystem::path& path, const std::filesystem::path& normal_root);

}  // namespace ostrel::infra
