/*
 * Works out where the application keeps its data and makes those folders on the way. Most folder
 * functions are chains: each asks for its parent, which ends at user_data_root_dir, and adds one
 * name through child_of or private_child_of, so an error at one level comes out unchanged at the
 * end of the chain. ensure_dir and ensure_private_dir do the making; the second also takes group
 * and other access away from a folder that already exists. The process-wide state here is the
 * remembered private root, guarded by its own mutex. The rest compares paths by whole components.
 */
#include "infra/files/user_data_paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <system_error>
#include <vector>

#include "infra/config/environment.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/files/path_status.hpp"
#include "infra/hashing.hpp"

namespace ostrel::infra {
namespace fs = std::filesystem;

namespace {

// A session folder is made by the session store alone: a write of a deleted
// session never makes it again.
std::string missing_session_folder_text(const fs::path& dir) {
  return fmt::format("The session folder {} does not exist; a deleted session's folder is not made again", dir.string());
}

// A failed parent is handed on as it is, so nested calls stop at the first folder that could not
// be made and keep its message.
PathResult child_of(const PathResult& parent, const char* name) {
  if (!parent) return parent;
  return ensure_dir(*parent / name);
}

PathResult private_child_of(const PathResult& parent, const char* name) {
  if (!parent) return parent;
  return ensure_private_dir(*parent / name);
}

// Clears group and other bits of an entry we own; links are not followed.
void narrow_mode(const fs::path& path, mode_t keep) {
  struct stat info {};
  // An entry of another user is left alone, since chmod on it would fail for an ordinary process;
  // a link is left alone because chmod would change its target.
  if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode) || info.st_uid != ::geteuid()) return;
  // Bits are only taken away, never added: with keep 0700, 0755 becomes 0700 and 0500 stays 0500.
  // The mask 07777 leaves the file type bits out of the test.
  if ((info.st_mode & 07777 & ~keep) != 0) ::chmod(path.c_str(), info.st_mode & keep);
}

}  // namespace

PathResult home_dir() {
  // An empty HOME counts as unset, else the data paths would become relative to the working
  // directory.
  if (auto home = environment_value("HOME"); home && !home->empty()) return fs::path(*home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested. The
  // strings of the entry lie in the buffer; the returned path holds its own copy.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir) {
    return fs::path(found->pw_dir);
  }
  return std::unexpected(std::string("Could not find home directory"));
}

PathResult ensure_dir(const fs::path& dir) {
  // A place beneath a session folder is made by the confined helper alone; the plain mkdir walk
  // further down would follow links.
  if (auto place = confined_place_of(dir)) {
    if (auto made = make_folders_beneath(*place); !made) return std::unexpected(file_error_text(made.error()));
    return dir;
  }
  if (is_existing_dir(dir)) return dir;
  // This must come before the walk, which would otherwise make the session folder again along with
  // the rest.
  if (is_session_folder(dir) && !entry_exists(dir)) return std::unexpected(missing_session_folder_text(dir));
  // The missing folders, innermost first; each is made owner-only.
  std::vector<fs::path> missing;
  // With /home/u present, /home/u/a/b collects a/b and then a. A trailing slash leaves an empty
  // last name, which is skipped, and the step to the parent then gives the same folder without it.
  // The root is its own parent, so the break keeps the loop finite.
  for (fs::path at = dir.lexically_normal(); !at.empty() && !is_existing_dir(at); at = at.parent_path()) {
    if (at.has_filename()) missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // Another thread may make the same folder meanwhile: EEXIST of a folder is success.
    if (::mkdir(it->c_str(), static_cast<mode_t>(kPrivateDirMode)) != 0 && errno != EEXIST)
      return std::unexpected(std::error_code(errno, std::generic_category()).message());
  }
  // EEXIST is also the answer when a plain file or a dangling link holds the name, so success is
  // decided by looking at what is there now.
  if (!is_existing_dir(dir)) return std::unexpected(std::error_code(ENOTDIR, std::generic_category()).message());
  return dir;
}

PathResult ensure_private_dir(const fs::path& dir) {
  // Parents go through ensure_dir, so the existing ones keep their modes and just the last folder
  // is narrowed.
  if (dir.has_parent_path() && dir.has_relative_path()) {
    if (auto parent = ensure_dir(dir.parent_path()); !parent) return parent;
  }
  if (is_session_folder(dir) && !entry_exists(dir)) return std::unexpected(missing_session_folder_text(dir));
  if (::mkdir(dir.c_str(), static_cast<mode_t>(kPrivateDirMode)) != 0 && errno != EEXIST) {
    int error = errno;
    return std::unexpected(std::error_code(error, std::generic_category()).message());
  }
  if (!is_existing_dir(dir)) return std::unexpected(std::error_code(ENOTDIR, std::generic_category()).message());
  // mkdir leaves the mode of an existing folder as it was, so the narrowing is what makes an older
  // folder private.
  narrow_mode(dir, static_cast<mode_t>(kPrivateDirMode));
  return dir;
}

void narrow_to_private_file(const fs::path& path) { narrow_mode(path, static_cast<mode_t>(kPrivateFileMode)); }

namespace {

// The root this process last made private, by path and by the folder's
// identity, so a later call costs one stat while the same folder stays there,
// still private; a root moved, removed, made anew or opened to others goes
// through ensure_private_dir again.
struct MadePrivateRoot {
  // Guards the three fields below, which are read and replaced together.
  std::mutex lock;
  // Empty until a root is remembered, so the first call cannot match.
  fs::path path;
  dev_t device = 0;
  ino_t inode = 0;
};
MadePrivateRoot& made_private_root() {
  // Built on first use; the language makes that initialisation happen once even when threads race
  // for it.
  static MadePrivateRoot root;
  return root;
}

// The folder's device and inode while it is a folder open to its owner alone.
std::optional<std::pair<dev_t, ino_t>> dir_identity(const fs::path& dir) {
  struct stat info {};
  // stat follows links, so a linked root is known by its target. Mode 0755 has 055 left under the
  // mask 077 and gives no identity, which sends the caller through ensure_private_dir. As
  // narrowing leaves links alone, a root linked to such an open folder is never remembered and
  // takes the long way at each call.
  if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || (info.st_mode & 077) != 0) return std::nullopt;
  return std::pair{info.st_dev, info.st_ino};
}

}  // namespace

PathResult user_data_root_path() {
  auto home = home_dir();
  if (!home) return home;
  return *home / "Documents" / "Ostrel";
}

PathResult sessions_path() {
  auto root = user_data_root_path();
  if (!root) return root;
  return *root / "sessions";
}

PathResult user_data_root_dir() {
  auto path = user_data_root_path();
  if (!path) return path;
  const fs::path& root = *path;
  MadePrivateRoot& made = made_private_root();
  const auto identity = dir_identity(root);
  {
    // The lock covers the comparison and not the making of the folder. Two threads may both go on
    // to ensure_private_dir, which accepts a folder the other has just made.
    std::lock_guard guard(made.lock);
    if (identity && made.path == root && made.device == identity->first && made.inode == identity->second)
      return root;
  }
  // Private as a whole, a root an earlier version made open to others included.
  auto ensured = ensure_private_dir(root);
  if (!ensured) return ensured;
  // Looked up anew, because the folder may not have existed, or may have been open to others, when
  // the first identity was taken.
  if (const auto now = dir_identity(root)) {
    std::lock_guard guard(made.lock);
    made.path = root;
    made.device = now->first;
    made.inode = now->second;
  }
  return ensured;
}

PathResult sessions_dir() { return child_of(user_data_root_dir(), "sessions"); }
PathResult skills_dir() { return child_of(user_data_root_dir(), "skills"); }

PathResult hub_skills_dir() {
  auto root = user_data_root_dir();
  if (!root) return root;
  fs::path current = *root / ".skills";
  fs::path old = *root / "hub_skills";
  std::error_code ec;
  // The old folder is moved only while the new name is free. When both exist the old one stays
  // where it is and is not merged; when neither exists, ensure_dir makes an empty new one.
  if (!fs::exists(current, ec) && fs::exists(old, ec)) {
    fs::rename(old, current, ec);
    if (ec) {
      return std::unexpected(fmt::format("Failed to migrate hub skills dir from {} to {}: {}",
                                         old.string(), current.string(), ec.message()));
    }
  }
  return ensure_dir(current);
}

PathResult hub_skills_state_dir() { return private_child_of(hub_skills_dir(), ".state"); }
PathResult app_state_dir() { return private_child_of(user_data_root_dir(), ".state"); }
PathResult workspaces_dir() { return child_of(user_data_root_dir(), "workspaces"); }
PathResult mcp_dir() { return child_of(user_data_root_dir(), "mcp"); }
PathResult exec_dir() { return private_child_of(user_data_root_dir(), "exec"); }
PathResult app_temp_dir() { return private_child_of(user_data_root_dir(), ".tmp"); }

PathResult user_temp_dir() {
  // The root is made first: canonical_path needs an entry that exists.
  auto root = user_data_root_dir();
  if (!root) return root;
  // An unset variable becomes an empty path, which is not absolute and so leads to the fallback.
  const fs::path runtime_dir = environment_value("XDG_RUNTIME_DIR").value_or("");
  struct stat info {};
  const bool usable = runtime_dir.is_absolute() && ::stat(runtime_dir.c_str(), &info) == 0 &&
                      S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
  if (!usable) return app_temp_dir();
  std::error_code ec;
  const fs::path canonical = infra::canonical_path(*root, ec);
  // The canonical path is hashed so that one root reached through different links gives one
  // folder, while separate roots get separate ones. If it cannot be resolved, the path as built
  // serves instead.
  const std::string key = sha256_hex((ec ? *root : canonical).native()).substr(0, 16);
  return ensure_private_dir(runtime_dir / ("ostrel-tmp-" + key));
}

namespace {
PathResult cache_dir() { return child_of(user_data_root_dir(), "cache"); }
PathResult exports_dir() { return child_of(user_data_root_dir(), "exports"); }
PathResult memory_dir() { return child_of(user_data_root_dir(), "memory"); }
}  // namespace

PathResult cache_downloads_dir() { return child_of(cache_dir(), "downloads"); }
PathResult skill_package_repairs_dir() { return child_of(cache_dir(), "skill-package-repairs"); }
PathResult skill_package_exports_dir() { return child_of(exports_dir(), "skills"); }
PathResult long_term_memory_dir() { return child_of(memory_dir(), "long_term"); }
// The call makes or checks the root, memory, long_term and db in that order, as each level does on
// every call.
PathResult long_term_memory_db_dir() { return child_of(long_term_memory_dir(), "db"); }
PathResult long_term_memory_runtime_workspace_dir() {
  return child_of(long_term_memory_dir(), "runtime_workspace");
}
PathResult runtime_root_dir() { return child_of(user_data_root_dir(), "runtime"); }
PathResult runtime_bin_dir() { return child_of(runtime_root_dir(), "bin"); }
PathResult runtime_cache_dir() { return child_of(runtime_root_dir(), "cache"); }
PathResult runtime_uv_cache_dir() { return child_of(runtime_cache_dir(), "uv"); }
PathResult runtime_python_cache_dir() { return child_of(runtime_cache_dir(), "python"); }
PathResult runtime_python_dir() { return child_of(runtime_root_dir(), "python"); }
PathResult runtime_workspaces_dir() { return child_of(runtime_root_dir(), "workspaces"); }
PathResult runtime_shared_envs_dir() { return child_of(runtime_root_dir(), "shared-envs"); }
PathResult runtime_shared_envs_locks_dir() { return child_of(runtime_shared_envs_dir(), "locks"); }
PathResult runtime_shared_workspace_envs_dir() {
  return child_of(runtime_shared_envs_dir(), "workspace");
}
PathResult runtime_shared_envs_quarantine_dir() {
  return child_of(runtime_shared_envs_dir(), "quarantine");
}
PathResult runtime_system_python_root_dir() { return child_of(runtime_root_dir(), "system-python"); }

PathResult long_term_memory_sqlite_path() {
  auto dir = long_term_memory_dir();
  if (!dir) return dir;
  return *dir / "session_memory.sqlite3";
}

bool path_starts_with(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator on the root
    // Whole components are compared, so /data/ab is not below /data/a. A path that ends before the
    // root does, /data for the root /data/a, is outside it.
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

namespace {

// No doubled separator and no "." or ".." component: the text is its own
// lexical normal form (a trailing separator stays in that form).
bool is_lexically_normal_text(std::string_view text) {
  if (text.find("//") != std::string_view::npos) return false;
  // A component can be "." or ".." only where a dot starts the text or follows a slash, so most
  // paths skip the walk. A name such as .state does cause the walk and passes it.
  if (text.starts_with('.') || text.find("/.") != std::string_view::npos) {
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('/', start);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view component = text.substr(start, end - start);
      // A relative "../a" is in normal form too but is refused here; the caller then takes the
      // slower way.
      if (component == "." || component == "..") return false;
      start = end + 1;
    }
  }
  return true;
}

// path_starts_with for two texts in normal form: a prefix ending at a
// component's end.
bool normal_text_starts_with(std::string_view path, std::string_view root) {
  // "/data/" is compared as "/data", while a lone "/" is kept.
  if (root.size() > 1 && root.ends_with('/')) root.remove_suffix(1);
  if (root.empty()) return true;
  if (!path.starts_with(root)) return false;
  // The character after the prefix decides: for the root /data/a, /data/a/b has a slash there and
  // matches, /data/ab has a b and does not. The root "/" already ends in its separator, so it
  // needs its own case.
  return path.size() == root.size() || root == "/" || path[root.size()] == '/';
}

}  // namespace

// Both texts must pass the check before the plain text comparison is used, as it does not
// understand dots or doubled slashes.
bool normal_path_starts_with(const fs::path& path, const fs::path& normal_root) {
  if (is_lexically_normal_text(path.native()) && is_lexically_normal_text(normal_root.native()))
    return normal_text_starts_with(path.native(), normal_root.native());
  return path_starts_with(path.lexically_normal(), normal_root);
}

std::expected<bool, std::string> path_is_within_user_data_root(const fs::path& path) {
  // Asking also creates the root when it is missing, so it can be resolved below.
  auto root = user_data_root_dir();
  if (!root) return std::unexpected(root.error());
  std::error_code ec;
  fs::path canonical_root = infra::canonical_path(*root, ec);
  if (ec) return std::unexpected(ec.message());
  // The local variable hides the function of the same name even in its own initialiser, hence the
  // qualified call. The path must exist already: for a file still to be made, ask about its
  // folder.
  fs::path canonical_path = infra::canonical_path(path, ec);
  if (ec) return std::unexpected(ec.message());
  return path_starts_with(canonical_path, canonical_root);
}

PathResult app_data_dir() {
  // A relative XDG_DATA_HOME is ignored, as the XDG base directory specification asks, and the
  // default below HOME is used.
  if (auto xdg = environment_value("XDG_DATA_HOME"); xdg && !xdg->empty() && fs::path(*xdg).is_absolute()) {
    return ensure_dir(fs::path(*xdg) / "com.ostrel.desktop");
  }
  auto home = home_dir();
  if (!home) return home;
  return ensure_dir(*home / ".local" / "share" / "com.ostrel.desktop");
}

PathResult executable_dir() {
  std::error_code ec;
  // If the program file was removed while running, the kernel adds " (deleted)" to the last name;
  // the parent folder taken below is not changed by that.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("Could not locate the executable: " + ec.message());
  return exe.parent_path();
}

PathResult resource_dir() {
  // The override is returned as given, neither checked nor made absolute.
  if (auto dir = environment_value("OSTREL_RESOURCE_DIR"); dir && !dir->empty()) return fs::path(*dir);
  auto folder = executable_dir();
  if (!folder) return folder;
  return *folder / "resources";
}

}  // namespace ostrel::infra
