#include "infra/files/confined_folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include "infra/files/path_status.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/log/log.hpp"

namespace ostrel::infra {

namespace fs = std::filesystem;

namespace {

// A link swapped in again between removing one and opening the entry.
constexpr int max_link_replacements = 8;

// The sessions folder as HOME names it and with its links resolved; the
// resolved form is kept per named form once the folder exists.
struct SessionsFolderForms {
  fs::path given;
  fs::path resolved;
};

std::optional<SessionsFolderForms> sessions_folder_forms() {
  auto given = sessions_path();
  if (!given) return std::nullopt;
  fs::path named = given->lexically_normal();
  static std::mutex mutex;
  static fs::path kept_given;
  static fs::path kept_resolved;
  {
    std::lock_guard lock(mutex);
    if (named == kept_given) return SessionsFolderForms{named, kept_resolved};
  }
  std::error_code ec;
  fs::path resolved = canonical_path(named, ec);
  if (ec) return SessionsFolderForms{named, {}};
  std::lock_guard lock(mutex);
  kept_given = named;
  kept_resolved = resolved;
  return SessionsFolderForms{std::move(named), std::move(resolved)};
}

std::optional<ConfinedPlace> place_below(const fs::path& path, const fs::path& sessions) {
  if (sessions.empty() || !path_starts_with(path, sessions)) return std::nullopt;
  auto part = path.begin();
  for (auto base = sessions.begin(); base != sessions.end(); ++base) ++part;
  fs::path folder;
  fs::path relative;
  for (; part != path.end(); ++part) {
    if (part->empty() || part->native() == ".") continue;
    if (folder.empty()) folder = *part;
    else relative /= *part;
  }
  if (folder.empty() || relative.empty()) return std::nullopt;
  return ConfinedPlace{sessions / folder, std::move(relative)};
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

// Removes a link standing at `name` of the folder; true when there was one.
std::expected<bool, int> remove_link_at(int folder_fd, const std::string& name, const ConfinedPlace& place) {
  struct stat info {};
  if (::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    return std::unexpected(errno);
  }
  if (!S_ISLNK(info.st_mode)) return false;
  if (::unlinkat(folder_fd, name.c_str(), 0) != 0 && errno != ENOENT) return std::unexpected(errno);
  log_args("WARN", "[files] Replaced the symbolic link at {}: the core writes its own file there, never through a link",
           place_text(place));
  return true;
}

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

// Removes what `name` of the open folder is, a folder with all below it;
// returns 0 or errno.
int remove_below(int folder_fd, const char* name) {
  if (::unlinkat(folder_fd, name, 0) == 0 || errno == ENOENT) return 0;
  if (errno != EISDIR && errno != EPERM) return errno;
  UniqueFd folder(::openat(folder_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return errno == ENOENT ? 0 : errno;
  DIR* listing = ::fdopendir(folder.get());
  if (!listing) return errno;
  const int listing_fd = folder.release();
  int failed = 0;
  while (dirent* entry = ::readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (int error = remove_below(listing_fd, entry->d_name); error && !failed) failed = error;
  }
  ::closedir(listing);
  if (failed) return failed;
  if (::unlinkat(folder_fd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) return errno;
  return 0;
}

}  // namespace

std::optional<ConfinedPlace> confined_place_of(const fs::path& path) {
  auto forms = sessions_folder_forms();
  if (!forms) return std::nullopt;
  std::error_code ec;
  fs::path normal = (path.is_absolute() ? path : fs::absolute(path, ec)).lexically_normal();
  if (ec) return std::nullopt;
  if (auto place = place_below(normal, forms->given)) return place;
  return place_below(normal, forms->resolved);
}

std::expected<UniqueFd, int> open_for_reading(const fs::path& path, int flags) {
  if (auto place = confined_place_of(path)) return logged(open_beneath(place->root, place->relative, flags), *place);
  for (;;) {
    UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC));
    if (fd) return fd;
    if (errno != EINTR) return std::unexpected(errno);
  }
}

namespace {

std::expected<BeneathEntry, int> entry_beneath(const ConfinedPlace& place, LinkAtEntry at_link, bool create_folders) {
  if (create_folders) {
    if (auto made = ensure_dir(place.root); !made) return std::unexpected(ENOENT);
  }
  auto entry = logged(open_parent_beneath(place.root, place.relative, create_folders, false,
                                          static_cast<mode_t>(kPrivateDirMode)),
                      place);
  if (!entry || at_link == LinkAtEntry::keep || entry->name == ".") return entry;
  if (auto removed = remove_link_at(entry->folder.get(), entry->name, place); !removed)
    return std::unexpected(removed.error());
  return entry;
}

}  // namespace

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
    UniqueFd fd(::openat(entry->folder.get(), entry->name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd) return fd;
    if (errno == EINTR) continue;
    // ELOOP: a link planted again since it was removed.
    if (errno != ELOOP) return std::unexpected(errno);
    if (auto removed = remove_link_at(entry->folder.get(), entry->name, *place); !removed)
      return std::unexpected(removed.error());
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

std::string file_error_text(int error) {
  if (error == EXDEV) return "a symbolic link leads out of the session folder";
  return std::strerror(error);
}

}  // namespace ostrel::infra
