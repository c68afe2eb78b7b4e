/*
 * Carries out copy, move, remove, mkdir and touch with calls relative to an open folder
 * descriptor. `tool_path_for_change` supplies that descriptor and the last name of the path, and
 * the *at calls then act on this pair instead of walking the full path again. Files are copied
 * through a temporary name and a rename; folder copies build on the same helper entry by entry.
 * Copy and move update the script provenance after the change, while removal drops the records
 * first and puts them back if it fails.
 */
#include "tools/files/write/file_mutations.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "infra/files/beside_target_temps.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/files/file_walk.hpp"
#include "infra/files/unique_fd.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/hashing.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/script_provenance.hpp"
#include "runtime/session_access.hpp"
#include "tools/files/confined_open.hpp"
#include "tools/files/write/change_warnings.hpp"
#include "tools/files/read/file_lines.hpp"
#include "tools/files/io_error_text.hpp"
#include "tools/files/write/script_provenance_updates.hpp"
#include "tools/files/write/size_limits.hpp"

namespace ostrel::tools {

namespace fs = std::filesystem;
using infra::Json;

namespace {

Json moved_result(const fs::path& source, const fs::path& destination) {
  return Json{{"success", true}, {"src", infra::path_text(source)}, {"dest", infra::path_text(destination)}};
}

// Creates the folder at `path` and the ones above it, each beneath the handle root.
std::expected<void, std::string> make_folder(const fs::path& path) {
  auto entry = tool_path_for_change(path, ChangeTarget{.create_folders = true});
  if (!entry) return std::unexpected(entry.error());
  // The name "." stands for the opened folder itself, so nothing is left to make.
  if (entry->name == ".") return {};
  if (::mkdirat(entry->folder.get(), entry->name.c_str(), 0777) == 0) return {};
  // Saved at once because the fstatat below can overwrite errno.
  const int error = errno;
  struct stat info {};
  // A folder that already exists counts as made. The flag 0 follows links, so a link to a folder
  // passes too; a file of that name reports EEXIST.
  if (error == EEXIST && ::fstatat(entry->folder.get(), entry->name.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode))
    return {};
  return std::unexpected(io_error_text(error));
}

// Copies until end of file and returns 0, or the errno of the read or write that failed. Both
// descriptors stay open and belong to the caller.
int copy_bytes(int from, int to) {
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got < 0) {
      // A signal interrupted the read before any data came, so it is simply repeated.
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    // A write may take fewer bytes than asked: if 40000 of 65536 are written, the next round
    // starts at offset 40000 with 25536 left.
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(to, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      // Without progress and without an errno the loop would never end, so this is reported as an
      // I/O error.
      if (put == 0) return EIO;
      done += put;
    }
  }
}

// The copy or move is done: a provenance failure is reported beside the success.
Json with_provenance(runtime::ToolSessionState& session, const fs::path& source, const fs::path& destination,
                     std::optional<runtime::PathHandleKind> source_kind, std::string_view source_ref, bool move) {
  Json result = moved_result(source, destination);
  if (auto updated = update_script_provenance_for_copy_or_move(session, source, destination, source_kind, source_ref, move);
      !updated) {
    add_change_warning(result, updated.error());
  }
  return result;
}

// Copies through a temporary file beside the target and renames it over the
// target, so a failed copy leaves an existing target as it was.
// Both ends are opened beneath their handle roots.
std::expected<void, std::string> copy_file_replacing(const fs::path& from, const fs::path& to) {
  // Without blocking, so a FIFO in a copied folder fails at once instead of waiting for a writer.
  auto source = open_tool_path(from, O_RDONLY | O_NONBLOCK);
  if (!source) return std::unexpected(tool_path_error_text(from, source.error()));
  struct stat info {};
  // Asks the open descriptor, not the path, so the type and mode belong to the very file that is
  // read below, even if the name is replaced meanwhile.
  if (::fstat(source->get(), &info) != 0) return std::unexpected(io_error_text(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(io_error_text(EINVAL));
  auto entry = tool_path_for_change(to, ChangeTarget{.create_folders = true});
  if (!entry) return std::unexpected(entry.error());
  // The target is a folder itself, and a file cannot be renamed over it.
  if (entry->name == ".") return std::unexpected(io_error_text(EISDIR));
  // The temporary name lies in the target's own folder, which keeps the rename within one
  // directory and lets it replace the target in one step.
  const infra::BesideTargetTemp temp_file(entry->folder.get(), entry->name);
  const std::string& temp = temp_file.name();
  // O_EXCL fails if the name is already taken, so no existing file is overwritten. The source's
  // permission bits are asked for, less what the umask removes.
  infra::UniqueFd target(::openat(entry->folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                  info.st_mode & 07777));
  if (!target) return std::unexpected(io_error_text(errno));
  // From here `error` keeps the first failure and each later step is skipped once it is set. The
  // data is synced and closed before the rename, so the target's name never points at content
  // whose write was still to fail.
  int error = copy_bytes(source->get(), target.get());
  if (!error && ::fsync(target.get()) != 0) error = errno;
  // `release` gives up ownership first, so the descriptor is not closed a second time, and a
  // failure reported only by close is still noticed.
  if (!error && ::close(target.release()) != 0) error = errno;
  if (!error && ::renameat(entry->folder.get(), temp.c_str(), entry->folder.get(), entry->name.c_str()) != 0)
    error = errno;
  if (error) {
    // Closes the descriptor if the failure came before the close; then the temporary file is
    // removed, and the old target is untouched.
    target.reset();
    ::unlinkat(entry->folder.get(), temp.c_str(), 0);
    return std::unexpected(io_error_text(error));
  }
  return {};
}

// Whether `inner` is `outer` or lies below it, judged on canonical paths.
bool is_same_or_inside(const fs::path& inner, const fs::path& outer) {
  // The destination of a copy often does not exist yet, so the comparison works from the part of
  // each path that does. If either path cannot be made canonical the answer is false.
  auto canonical_inner = runtime::canonicalize_existing_ancestor(inner);
  auto canonical_outer = runtime::canonicalize_existing_ancestor(outer);
  return canonical_inner && canonical_outer && infra::path_starts_with(*canonical_inner, *canonical_outer);
}

// Merges into a destination that already exists: entries with the same name are replaced, others
// stay. A failure ends the walk and leaves what was copied so far.
std::expected<void, std::string> copy_tree(const fs::path& source, const fs::path& destination) {
  if (auto made = make_folder(destination); !made) return made;
  std::error_code error;
  // Links to folders are not entered by default, so they arrive below as plain entries. Folders
  // without read permission are skipped without an error.
  fs::recursive_directory_iterator it(source, fs::directory_options::skip_permission_denied, error);
  for (fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
    // For source /a/src and destination /b, the entry /a/src/x/y.txt gives /b/x/y.txt.
    const fs::path target = destination / it->path().lexically_relative(source);
    std::error_code step;
    // Looks at the entry itself, not at what a link points to; otherwise a link to a folder would
    // be taken for a folder.
    const fs::file_status own = it->symlink_status(step);
    if (step) continue;  // unreadable entries are passed over
    if (fs::is_directory(own)) {
      // A link already standing at the folder's place may lead out of the
      // handle's root; the copy never writes through it.
      if (fs::is_symlink(fs::symlink_status(target, step)))
        return std::unexpected(fmt::format("Refusing to copy into '{}': it is a symbolic link", infra::path_text(target)));
      // The target usually does not exist yet, and looking it up may have left an error in `step`
      // that the check at the end of the loop would take for a failed copy.
      step.clear();
      if (auto made = make_folder(target); !made) return made;
    } else if (fs::is_symlink(own)) {
      // The link itself is copied, never what it points at, so a link out of
      // the folder cannot pull an outside file into the copy.
      auto link_text = fs::read_symlink(it->path(), step);
      if (step) continue;
      // The last link is not followed, so an existing link at the target is replaced itself and
      // its destination left alone.
      auto entry = tool_path_for_change(target, ChangeTarget{.create_folders = true, .follow_last_link = false});
      if (!entry) return std::unexpected(entry.error());
      ::unlinkat(entry->folder.get(), entry->name.c_str(), 0);
      // symlinkat does not replace an existing name, hence the unlink before it. That unlink
      // cannot remove a folder, so a folder in this place makes the call fail with EEXIST.
      if (::symlinkat(link_text.c_str(), entry->folder.get(), entry->name.c_str()) != 0)
        step = std::error_code(errno, std::generic_category());
    } else {
      // Everything that is neither folder nor link lands here; a FIFO or device is refused by the
      // helper and ends the whole copy.
      if (auto copied = copy_file_replacing(it->path(), target); !copied) return std::unexpected(copied.error());
    }
    if (step) return std::unexpected(io_error_text(step));
  }
  // A walk that broke off has copied only part of the folder.
  if (error) return std::unexpected(io_error_text(error));
  return {};
}

// Returns the token of the handle whose root is exactly this path, or none; a path below a root
// does not match. The session folder is tested last and answers "@session" if no registered handle
// claimed it.
std::optional<std::string> handle_root_named_by(const runtime::ToolSessionState& session, const fs::path& path) {
  auto canonical = runtime::canonicalize_existing_ancestor(path);
  if (!canonical) return std::nullopt;
  auto same_as = [&](const fs::path& root) {
    auto canonical_root = runtime::canonicalize_existing_ancestor(root);
    return canonical_root && *canonical_root == *canonical;
  };
  for (const auto& [token, entry] : session.path_handles) {
    if (same_as(entry.resolved_path)) return token;
  }
  if (!session.session_dir.empty() && same_as(session.session_dir)) return std::string("@session");
  return std::nullopt;
}

}  // namespace

std::expected<Json, std::string> fs_cp(runtime::ToolSessionState& session, const fs::path& source,
                                       const fs::path& destination, bool recursive,
                                       std::optional<runtime::PathHandleKind> source_kind,
                                       std::string_view source_ref) {
  std::error_code error;
  const fs::file_status status = fs::status(source, error);
  if (error) return std::unexpected(fmt::format("Source not found: {}", infra::path_text(source)));
  // The size check covers everything under the source and runs before the first byte is written,
  // so a copy refused for its size leaves nothing behind.
  if (auto room = check_copy_room(destination, bytes_under(source), session.session_dir); !room)
    return std::unexpected(std::move(room.error()));
  if (fs::is_regular_file(status)) {
    if (auto copied = copy_file_replacing(source, destination); !copied) return std::unexpected(copied.error());
  } else {
    if (!fs::is_directory(status)) return std::unexpected(io_error_text(infra::kNotARegularFile));
    if (!recursive) return std::unexpected("Source is directory. Use recursive=true.");
    // Copying /w/a into /w/a/b would add entries to the very folder being walked, so the walk
    // could meet its own output.
    if (is_same_or_inside(destination, source)) {
      return std::unexpected(fmt::format("Cannot copy a folder into itself: '{}' lies inside '{}'",
                                         infra::path_text(destination), infra::path_text(source)));
    }
    if (auto copied = copy_tree(source, destination); !copied) return std::unexpected(copied.error());
  }
  return with_provenance(session, source, destination, source_kind, source_ref, false);
}

std::expected<Json, std::string> fs_mv(runtime::ToolSessionState& session, const fs::path& source,
                                       const fs::path& destination,
                                       std::optional<runtime::PathHandleKind> source_kind,
                                       std::string_view source_ref) {
  std::error_code error;
  (void)fs::status(source, error);
  if (error) return std::unexpected(fmt::format("Source not found: {}", infra::path_text(source)));
  // The session's handles store resolved paths and a move does not rewrite them, so moving a root
  // would leave its handle naming the old place.
  if (auto token = handle_root_named_by(session, source)) {
    return std::unexpected(
        fmt::format("Refusing to move the root folder of handle {}: {}", *token, infra::path_text(source)));
  }
  // A link given as the source is moved itself; its target stays where it is.
  auto from = tool_path_for_change(source, ChangeTarget{.follow_last_link = false, .refuse_record_holders = true});
  if (!from) return std::unexpected(std::move(from.error()));
  auto to = tool_path_for_change(destination, ChangeTarget{.create_folders = true, .follow_last_link = false});
  if (!to) return std::unexpected(std::move(to.error()));
  // A rename replaces an existing file at the destination in one step. It does not move into an
  // existing folder, and between two file systems it fails with EXDEV; there is no fallback to
  // copying.
  if (::renameat(from->folder.get(), from->name.c_str(), to->folder.get(), to->name.c_str()) != 0)
    return std::unexpected(io_error_text(errno));
  return with_provenance(session, source, destination, source_kind, source_ref, true);
}

std::expected<Json, std::string> fs_rm(runtime::ToolSessionState& session, const fs::path& path, bool recursive) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error) return Json{{"success", true}, {"message", "Path does not exist"}};
  // `status` follows links, so this is also true for a link to a folder; `is_link` below tells the
  // two apart.
  const bool is_folder = fs::is_directory(status);
  if (is_folder) {
    if (auto token = handle_root_named_by(session, path)) {
      return std::unexpected(
          fmt::format("Refusing to remove the root folder of handle {}: {}", *token, infra::path_text(path)));
    }
  }

  auto entry = tool_path_for_change(path, ChangeTarget{.follow_last_link = false, .refuse_record_holders = true});
  if (!entry) return std::unexpected(std::move(entry.error()));

  // A removal that fails gives the records back: the scripts are still there.
  auto records_before = session.script_provenance;
  // Removing a link leaves its target, and the target's records with it.
  const bool is_link = fs::is_symlink(fs::symlink_status(path, error));
  if (!is_link) {
    if (is_folder) {
      // Drops the records of all scripts below the folder, where the other branch drops the one
      // for this path.
      runtime::remove_script_provenance_under(session, path);
    } else {
      runtime::remove_script_provenance(session, path);
    }
  }
  // Moves the saved records back, so it can serve only once; each use returns from the function at
  // once.
  auto failed = [&](std::string message) -> std::expected<Json, std::string> {
    session.script_provenance = std::move(records_before);
    return std::unexpected(std::move(message));
  };
  const char* name = entry->name.c_str();
  // A link to a folder must take this branch: unlinkat without AT_REMOVEDIR removes the link
  // itself, and with that flag it would fail with ENOTDIR.
  if (!is_folder || is_link) {
    if (::unlinkat(entry->folder.get(), name, 0) != 0) return failed(io_error_text(errno));
  } else if (recursive) {
    if (int failure = infra::remove_entry_at(entry->folder.get(), name)) return failed(io_error_text(failure));
  } else if (::unlinkat(entry->folder.get(), name, AT_REMOVEDIR) != 0) {
    // AT_REMOVEDIR takes an empty folder only, so nothing inside is lost without `recursive`. The
    // errno text is added because other causes, such as missing permission, end here too.
    return failed(fmt::format("Directory not empty. Use recursive=true. {}", io_error_text(errno)));
  }

  Json result{{"success", true}, {"removed", infra::path_text(path)}};
  return result;
}

std::expected<Json, std::string> fs_mkdir(const fs::path& path) {
  if (auto made = make_folder(path); !made) return std::unexpected(std::move(made.error()));
  return Json{{"success", true}, {"path", infra::path_text(path)}};
}

std::expected<Json, std::string> fs_touch(const fs::path& path) {
  auto entry = tool_path_for_change(path, ChangeTarget{.create_folders = true});
  if (!entry) return std::unexpected(std::move(entry.error()));
  struct stat info {};
  // Only tells whether to create the file or to update its time; `info` is not used further.
  if (::fstatat(entry->folder.get(), entry->name.c_str(), &info, 0) != 0) {
    // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps it from waiting on a FIFO.
    // The descriptor is closed at the end of this block.
    infra::UniqueFd file{::openat(entry->folder.get(), entry->name.c_str(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666)};
    if (!file) return std::unexpected(io_error_text(errno));
  } else {
    // The first element is the access time, left as it is by UTIME_OMIT; the second is the
    // modification time, set to the current time by UTIME_NOW. The seconds are ignored with these
    // two values.
    const struct timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT}, {.tv_sec = 0, .tv_nsec = UTIME_NOW}};
    if (::utimensat(entry->folder.get(), entry->name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
      return std::unexpected(io_error_text(errno));
  }
  return Json{{"success", true}, {"path", infra::path_text(path)}};
}

// Cleans the text to valid UTF-8 first and then swaps the separators, so `sub\a.txt` becomes
// "sub/a.txt". On Linux a backslash is an ordinary character in a file name, so the result is not
// always a path that can be opened.
std::string relative_path_to_handle_suffix(const fs::path& relative) {
  std::string text = infra::utf8_sanitize(relative.native());
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace ostrel::tools
