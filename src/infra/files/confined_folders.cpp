#include "infra/files/confined_folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>

#include "infra/files/path_status.hpp"
#include "infra/files/session_record_names.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/log/log.hpp"

namespace ostrel::infra {

namespace fs = std::filesystem;

namespace {

// A link swapped in again between removing one and opening the entry.
constexpr int max_link_replacements = 8;
// Folders nested deeper are left where they are (ELOOP): each level holds a
// descriptor and a listing's buffer while the levels below it go.
constexpr int max_removal_depth = 1024;

// The sessions folder as HOME names it and with its links resolved, as text
// with no final "/"; kept for the HOME they were made of once the folder
// exists, since every file call beneath the user's data asks.
struct SessionsFolderForms {
  std::string home;
  std::string given;
  std::string resolved;
};

std::shared_ptr<const SessionsFolderForms> sessions_folder_forms() {
  auto home = home_dir();
  if (!home) return nullptr;
  static std::mutex mutex;
  static std::shared_ptr<const SessionsFolderForms> kept;
  {
    std::lock_guard lock(mutex);
    if (kept && kept->home == home->native()) return kept;
  }
  auto forms = std::make_shared<SessionsFolderForms>();
  forms->home = home->native();
  fs::path given = (*home / "Documents" / "Ostrel" / "sessions").lexically_normal();
  forms->given = given.native();
  while (forms->given.size() > 1 && forms->given.ends_with('/')) forms->given.pop_back();
  std::error_code ec;
  fs::path resolved = canonical_path(given, ec);
  if (ec) return forms;
  forms->resolved = resolved.native();
  std::lock_guard lock(mutex);
  kept = forms;
  return kept;
}

// Whether the text needs lexically_normal before a comparison by prefix.
bool needs_normal_form(std::string_view text) {
  if (text.empty() || text.front() != '/') return true;
  return text.find("//") != std::string_view::npos || text.find("/./") != std::string_view::npos ||
         text.find("/../") != std::string_view::npos || text.ends_with("/.") || text.ends_with("/..");
}

// The path's absolute, normal form, in `storage` when it is not the path's own text.
std::optional<std::string_view> normal_text_of(const fs::path& path, std::string& storage) {
  std::string_view text = path.native();
  if (!needs_normal_form(text)) return text;
  std::error_code ec;
  fs::path normal = (path.is_absolute() ? path : fs::absolute(path, ec)).lexically_normal();
  if (ec) return std::nullopt;
  storage = std::move(normal).native();
  return storage;
}

std::optional<ConfinedPlace> place_below(std::string_view path, const std::string& sessions) {
  if (sessions.empty() || path.size() <= sessions.size() || !path.starts_with(sessions) ||
      path[sessions.size()] != '/')
    return std::nullopt;
  std::string_view rest = path.substr(sessions.size() + 1);
  const auto slash = rest.find('/');
  if (slash == 0 || slash == std::string_view::npos) return std::nullopt;
  std::string_view below = rest.substr(slash + 1);
  while (below.starts_with('/')) below.remove_prefix(1);
  if (below.empty()) return std::nullopt;
  return ConfinedPlace{fs::path(sessions) / std::string(rest.substr(0, slash)), fs::path(std::string(below))};
}

// Whether `path` is `sessions` followed by one name (and nothing more than a final "/").
bool is_entry_of(std::string_view path, const std::string& sessions) {
  if (sessions.empty() || path.size() <= sessions.size() + 1 || !path.starts_with(sessions) ||
      path[sessions.size()] != '/')
    return false;
  std::string_view rest = path.substr(sessions.size() + 1);
  while (rest.ends_with('/')) rest.remove_suffix(1);
  return !rest.empty() && rest.find('/') == std::string_view::npos;
}

std::string place_text(const ConfinedPlace& place) {
  return place.relative.string() + " in folder " + hash_identifier(place.root.filename().string());
}

void log_refused(const ConfinedPlace& place) {
  log_args("WARN", "[files] Refused {}: a symbolic link on the way leads out of that folder", place_text(place));
}

template <typename T>
std::expected<T, int> logged(std::expected<T, int> result, const ConfinedPlace& place) {
  if (!result && result.error() == EXDEV) log_refused(place);
  return result;
}

// What the mode names, for the log.
std::string_view kind_of(mode_t mode) {
  if (S_ISLNK(mode)) return "symbolic link";
  if (S_ISDIR(mode)) return "folder";
  if (S_ISFIFO(mode)) return "FIFO";
  if (S_ISSOCK(mode)) return "socket";
  return "device";
}

// Whether the place is one of the session's own records, or lies in one of
// its record folders: a folder standing there is the core's to replace.
bool is_record_place(const ConfinedPlace& place) {
  auto part = place.relative.begin();
  if (part == place.relative.end()) return false;
  const std::string& first = part->native();
  const bool deeper = std::next(part) != place.relative.end();
  if (!deeper) return std::ranges::find(kSessionRecordFiles, first) != kSessionRecordFiles.end();
  return std::ranges::find(kSessionRecordFolders, first) != kSessionRecordFolders.end();
}

int remove_below(int folder_fd, const char* name, int depth = 0);

// Removes what confined code may have left at `name` of the folder where the
// caller puts a file: a link, a FIFO, a socket or a device, and a folder
// where the place is a record of the session's own. True when something went.
std::expected<bool, int> remove_planted_at(int folder_fd, const std::string& name, const ConfinedPlace& place) {
  struct stat info {};
  if (::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    return std::unexpected(errno);
  }
  if (S_ISREG(info.st_mode) || (S_ISDIR(info.st_mode) && !is_record_place(place))) return false;
  if (S_ISDIR(info.st_mode)) {
    if (int error = remove_below(folder_fd, name.c_str())) return std::unexpected(error);
  } else if (::unlinkat(folder_fd, name.c_str(), 0) != 0 && errno != ENOENT) {
    return std::unexpected(errno);
  }
  if (S_ISLNK(info.st_mode)) {
    log_args("WARN",
             "[files] Replaced the symbolic link at {}: the core writes its own file there, never through a link",
             place_text(place));
  } else {
    log_args("WARN", "[files] Replaced the {} at {}: the core writes its own file there, a regular file",
             kind_of(info.st_mode), place_text(place));
  }
  return true;
}

// Logs what stands at the place a read refused (kNotARegularFile, EISDIR).
void log_not_a_file(const ConfinedPlace& place) {
  struct stat info {};
  auto fd = open_beneath(place.root, place.relative, O_PATH);
  const std::string_view kind = fd && ::fstat(fd->get(), &info) == 0 ? kind_of(info.st_mode) : "thing";
  log_args("WARN", "[files] Refused {}: a {} stands there, not a regular file", place_text(place), kind);
}

// Whether open(2) with these flags asks for a file's bytes (not a folder, not a bare place).
bool opens_file_bytes(int flags) { return (flags & (O_PATH | O_DIRECTORY)) == 0; }

std::expected<BeneathEntry, int> plain_entry_folder(const fs::path& path, bool create_folders) {
  const fs::path parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  if (create_folders) {
    if (auto made = ensure_dir(parent); !made) return std::unexpected(ENOENT);
  }
  UniqueFd folder(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return std::unexpected(errno);
  std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..") name = ".";
  return BeneathEntry{std::move(folder), std::move(name), path};
}

std::expected<BeneathEntry, int> entry_beneath(const ConfinedPlace& place, LinkAtEntry at_link, bool create_folders) {
  if (create_folders) {
    if (auto made = ensure_dir(place.root); !made) return std::unexpected(ENOENT);
  }
  auto entry = logged(open_parent_beneath(place.root, place.relative, create_folders, false,
                                          static_cast<mode_t>(kPrivateDirMode)),
                      place);
  if (!entry || at_link == LinkAtEntry::keep || entry->name == ".") return entry;
  if (auto removed = remove_planted_at(entry->folder.get(), entry->name, place); !removed)
    return std::unexpected(removed.error());
  return entry;
}

// Removes what `name` of the open folder is, a folder with all below it;
// returns 0 or errno.
int remove_below(int folder_fd, const char* name, int depth) {
  if (::unlinkat(folder_fd, name, 0) == 0 || errno == ENOENT) return 0;
  if (errno != EISDIR && errno != EPERM) return errno;
  if (depth >= max_removal_depth) return ELOOP;
  UniqueFd folder(::openat(folder_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return errno == ENOENT ? 0 : errno;
  DIR* listing = ::fdopendir(folder.get());
  if (!listing) return errno;
  const int listing_fd = folder.release();
  int failed = 0;
  while (dirent* entry = ::readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (int error = remove_below(listing_fd, entry->d_name, depth + 1); error && !failed) failed = error;
  }
  ::closedir(listing);
  if (failed) return failed;
  if (::unlinkat(folder_fd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) return errno;
  return 0;
}

}  // namespace

std::optional<ConfinedPlace> confined_place_of(const fs::path& path) {
  const auto forms = sessions_folder_forms();
  std::string storage;
  const auto text = forms ? normal_text_of(path, storage) : std::nullopt;
  if (!text) return std::nullopt;
  if (auto place = place_below(*text, forms->given)) return place;
  return place_below(*text, forms->resolved);
}

bool is_session_folder(const fs::path& path) {
  const auto forms = sessions_folder_forms();
  std::string storage;
  const auto text = forms ? normal_text_of(path, storage) : std::nullopt;
  return text && (is_entry_of(*text, forms->given) || is_entry_of(*text, forms->resolved));
}

std::expected<UniqueFd, int> open_for_reading(const fs::path& path, int flags, struct stat* status) {
  if (auto place = confined_place_of(path)) {
    if (!opens_file_bytes(flags)) return logged(open_beneath(place->root, place->relative, flags), *place);
    auto fd = logged(open_file_beneath(place->root, place->relative, flags, 0, status), *place);
    if (!fd && (fd.error() == kNotARegularFile || fd.error() == EISDIR)) log_not_a_file(*place);
    return fd;
  }
  for (;;) {
    UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC));
    if (fd) {
      if (status && ::fstat(fd.get(), status) != 0) return std::unexpected(errno);
      return fd;
    }
    if (errno != EINTR) return std::unexpected(errno);
  }
}

std::expected<BeneathEntry, int> open_entry_folder(const fs::path& path, LinkAtEntry at_link, bool create_folders) {
  if (auto place = confined_place_of(path)) return entry_beneath(*place, at_link, create_folders);
  return plain_entry_folder(path, create_folders);
}

std::expected<void, int> make_folders_beneath(const ConfinedPlace& place, mode_t folder_mode) {
  if (auto made = ensure_dir(place.root); !made) return std::unexpected(ENOENT);
  auto entry = logged(open_parent_beneath(place.root, place.relative, true, true, folder_mode), place);
  if (!entry) return std::unexpected(entry.error());
  if (entry->name == ".") return {};
  if (::mkdirat(entry->folder.get(), entry->name.c_str(), folder_mode) != 0 && errno != EEXIST)
    return std::unexpected(errno);
  struct stat info {};
  if (::fstatat(entry->folder.get(), entry->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(errno);
  // A link planted since the walk is not followed.
  if (!S_ISDIR(info.st_mode)) return std::unexpected(S_ISLNK(info.st_mode) ? EXDEV : ENOTDIR);
  return {};
}

std::expected<void, int> create_folders(const fs::path& path) {
  if (auto place = confined_place_of(path)) return make_folders_beneath(*place);
  if (is_session_folder(path) && !entry_exists(path)) return std::unexpected(ENOENT);
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return std::unexpected(ec.value());
  return {};
}

std::expected<UniqueFd, int> open_for_writing(const fs::path& path, int flags, mode_t mode) {
  const auto place = confined_place_of(path);
  if (!place) {
    for (;;) {
      UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC, mode));
      if (fd) return fd;
      if (errno != EINTR) return std::unexpected(errno);
    }
  }
  auto entry = entry_beneath(*place, LinkAtEntry::replace, false);
  if (!entry) return std::unexpected(entry.error());
  if (entry->name == ".") return std::unexpected(EISDIR);
  for (int attempt = 0; attempt < max_link_replacements; ++attempt) {
    const int open_flags = flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    UniqueFd fd(::openat(entry->folder.get(), entry->name.c_str(), open_flags, mode));
    // Planted again since it was removed: ELOOP for a link, ENXIO for a FIFO
    // nobody reads, EISDIR for a folder; a FIFO with a reader and a device
    // open, and are told by their type.
    int failed = kNotARegularFile;
    if (fd) {
      struct stat info {};
      if (::fstat(fd.get(), &info) != 0) return std::unexpected(errno);
      if (S_ISREG(info.st_mode)) return fd;
      fd.reset();
    } else if (errno == EINTR) {
      continue;
    } else if (errno == ELOOP || errno == ENXIO || errno == EISDIR) {
      failed = errno;
    } else {
      return std::unexpected(errno);
    }
    auto removed = remove_planted_at(entry->folder.get(), entry->name, *place);
    if (!removed) return std::unexpected(removed.error());
    if (!*removed) return std::unexpected(failed);
  }
  return std::unexpected(ELOOP);
}

std::expected<void, int> rename_entry(const fs::path& from, const fs::path& to) {
  if (!confined_place_of(from) && !confined_place_of(to)) {
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errno);
    return {};
  }
  // Beneath a confined folder each entry is resolved there.
  auto source = open_entry_folder(from, LinkAtEntry::keep);
  if (!source) return std::unexpected(source.error());
  auto target = open_entry_folder(to, LinkAtEntry::replace);
  if (!target) return std::unexpected(target.error());
  if (source->name == "." || target->name == ".") return std::unexpected(EINVAL);
  if (::renameat(source->folder.get(), source->name.c_str(), target->folder.get(), target->name.c_str()) != 0)
    return std::unexpected(errno);
  return {};
}

std::expected<void, int> remove_file(const fs::path& path) {
  auto entry = open_entry_folder(path, LinkAtEntry::keep);
  if (!entry) return entry.error() == ENOENT ? std::expected<void, int>{} : std::unexpected(entry.error());
  if (entry->name == ".") return std::unexpected(EISDIR);
  if (::unlinkat(entry->folder.get(), entry->name.c_str(), 0) != 0 && errno != ENOENT) return std::unexpected(errno);
  return {};
}

std::expected<void, int> remove_tree(const fs::path& path) {
  auto entry = open_entry_folder(path, LinkAtEntry::keep);
  if (!entry) return entry.error() == ENOENT ? std::expected<void, int>{} : std::unexpected(entry.error());
  if (entry->name == ".") return std::unexpected(EINVAL);
  // An O_PATH folder serves unlinkat and openat.
  if (int error = remove_below(entry->folder.get(), entry->name.c_str())) return std::unexpected(error);
  return {};
}

std::expected<fs::path, int> canonical_beneath(const fs::path& path) {
  std::error_code ec;
  const auto place = confined_place_of(path);
  if (!place) {
    fs::path canonical = canonical_path(path, ec);
    if (ec) return std::unexpected(ec.value());
    return canonical;
  }
  auto entry = logged(open_parent_beneath(place->root, place->relative, false, true), *place);
  if (!entry) return std::unexpected(entry.error());
  struct stat info {};
  if (entry->name != "." && ::fstatat(entry->folder.get(), entry->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(errno);
  fs::path root = canonical_path(place->root, ec);
  if (ec) return std::unexpected(ec.value());
  return entry->resolved.empty() ? root : root / entry->resolved;
}

void log_refused_read(const fs::path& path, std::string_view why) {
  if (auto place = confined_place_of(path)) log_args("WARN", "[files] Refused {}: {}", place_text(*place), why);
}

std::string file_error_text(int error) {
  if (error == EXDEV) return "a symbolic link leads out of the session folder";
  return open_error_text(error);
}

}  // namespace ostrel::infra
