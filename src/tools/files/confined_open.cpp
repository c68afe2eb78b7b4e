/*
 * Splits a path into the root it must stay beneath and the rest, then hands both to infra's opens,
 * which do the confining. `ToolPathScope` publishes the roots through a thread-local pointer that
 * the other functions read, so a call opens its scope before it touches a path. Reads go from
 * `root_of` straight to an open. Changes first pass `tool_path_for_change`, which refuses session
 * records and returns the opened parent folder with the name to act on; the write and the append
 * then work from that folder instead of walking the path again.
 */
#include "tools/files/confined_open.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/core.h>

#include "infra/files/atomic_file.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/files/path_status.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/path_handles.hpp"
#include "infra/files/session_record_names.hpp"
#include "tools/files/io_error_text.hpp"

namespace ostrel::tools {

namespace fs = std::filesystem;

namespace {

// Null outside a call. A helper thread starts with its own null pointer, which is why the roots
// have to be lent to it.
thread_local const ToolPathRoots* current_roots = nullptr;

struct RootAndRest {
  fs::path root;
  fs::path relative;
};

// The first matching root wins, so the shortest-first order matters: with roots /data and
// /data/sub, the path /data/sub/x gives /data and sub/x. A '..' stays in the relative part,
// because `lexically_relative` does not normalize it, and is left for the open to judge.
RootAndRest root_of(const fs::path& path) {
  if (current_roots) {
    for (const fs::path& root : current_roots->roots) {
      if (!infra::path_starts_with(path, root)) continue;
      return RootAndRest{root, path.lexically_relative(root)};
    }
  }
  // Outside a call, a path beneath a session folder still stays beneath it.
  if (auto place = infra::confined_place_of(path)) return RootAndRest{place->root, place->relative};
  return RootAndRest{path.root_path().empty() ? fs::path("/") : path.root_path(), path.relative_path()};
}

fs::path canonical_or_same(const fs::path& path) {
  std::error_code error;
  fs::path canonical = infra::canonical_path(path, error);
  return error ? path.lexically_normal() : canonical;
}

// The first component of `place` below the session folder, when it lies there.
std::optional<std::string> first_component_below(const fs::path& place, const fs::path& session_dir) {
  // Three outcomes: none outside the session folder, an empty string for the folder itself,
  // otherwise a single name, so tool_results/a.txt below it gives tool_results.
  if (!infra::path_starts_with(place, session_dir)) return std::nullopt;
  const fs::path rest = place.lexically_relative(session_dir);
  if (rest.empty() || rest == ".") return std::string();
  return rest.begin()->native();
}

// `place` is compared with the canonical `session_dir`, so callers pass it with links resolved as
// far as they can; `path` only supplies the name in the message.
std::optional<std::string> record_refusal(const fs::path& path, const fs::path& place, bool refuse_holders) {
  if (!current_roots || current_roots->session_dir.empty()) return std::nullopt;
  const fs::path& session_dir = current_roots->session_dir;
  // The test runs the other way round here: it asks whether the session folder lies in `place`,
  // which holds for the session folder itself and for the folders above it.
  if (refuse_holders && infra::path_starts_with(session_dir, place))
    return fmt::format(
        "SESSION_RECORD_READ_ONLY: '{}' holds the session's own records (chat.session.json, session.runtime.json, "
        "tool_results/ ...); the files tool may not move or remove it",
        infra::path_text(path));
  auto first = first_component_below(place, session_dir);
  if (!first || first->empty() || !infra::is_session_record_name(*first)) return std::nullopt;
  return fmt::format(
      "SESSION_RECORD_READ_ONLY: '{}' is one of the session's own records ({}); the files tool may read it but "
      "not write, append, copy onto, move or remove it",
      infra::path_text(path), *first);
}

}  // namespace

// Only existing folders become roots; a handle on a single file adds none. `roots_` is complete
// before the pointer is set to it, and since the pointer refers to a member, the scope has to stay
// alive while paths are opened.
ToolPathScope::ToolPathScope(const runtime::ToolSessionState& session) : previous_(current_roots) {
  auto add = [&](const fs::path& root) {
    if (root.empty() || !infra::is_existing_dir(root)) return false;
    roots_.roots.push_back(root.lexically_normal());
    return true;
  };
  const fs::path session_root = session.session_dir.lexically_normal();
  const bool session_added = add(session.session_dir);
  for (const auto& [token, entry] : session.path_handles) {
    // A root inside the session folder is never the one a path is opened
    // beneath (the shorter session folder comes first), so the files a turn
    // wrote (each with its handle) cost no look at the disk.
    if (session_added && infra::normal_path_starts_with(entry.resolved_path, session_root)) continue;
    add(entry.resolved_path);
  }
  // The shortest root a path lies under is the one its handle may have used
  // with the widest reach; the resolver has checked the handle's intent.
  std::ranges::sort(roots_.roots, [](const fs::path& a, const fs::path& b) {
    // Length is counted in components, not characters. Two different roots of equal length cannot
    // both contain the same path, so their order among themselves does not matter.
    return std::distance(a.begin(), a.end()) < std::distance(b.begin(), b.end());
  });
  if (!session.session_dir.empty()) roots_.session_dir = canonical_or_same(session.session_dir);
  current_roots = &roots_;
}

// Brings back the roots of the enclosing scope, so scopes may nest but must end in the reverse of
// the order they began, on the same thread.
ToolPathScope::~ToolPathScope() { current_roots = previous_; }

const ToolPathRoots* current_tool_path_roots() { return current_roots; }

LentToolPathScope::LentToolPathScope(const ToolPathRoots* roots) : previous_(current_roots) { current_roots = roots; }

LentToolPathScope::~LentToolPathScope() { current_roots = previous_; }

std::expected<infra::UniqueFd, int> open_tool_path(const fs::path& path, int flags, mode_t mode) {
  const RootAndRest where = root_of(path);
  if (flags & (O_PATH | O_DIRECTORY)) return infra::open_beneath(where.root, where.relative, flags, mode);
  // A FIFO, socket or device a script left there is refused, never waited on.
  return infra::open_file_beneath(where.root, where.relative, flags, mode);
}

std::expected<std::string, int> read_tool_file(const fs::path& path, std::uint64_t max_bytes) {
  const RootAndRest where = root_of(path);
  struct stat status {};
  auto fd = infra::open_file_beneath(where.root, where.relative, O_RDONLY, 0, &status);
  if (!fd) return std::unexpected(fd.error());
  return infra::read_fd_bytes(fd->get(), max_bytes, &status);
}

std::expected<FolderListing, int> open_tool_folder(const fs::path& path) {
  auto fd = open_tool_path(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!fd) return std::unexpected(fd.error());
  // `fdopendir` takes the descriptor over only when it succeeds. On failure `listing` is null and
  // closes nothing, so `fd` still closes it; on success `fd` must let go, or it would be closed
  // twice.
  FolderListing listing(::fdopendir(fd->get()));
  if (!listing) return std::unexpected(errno);
  fd->release();  // the listing owns it now
  return listing;
}

std::string tool_path_error_text(const fs::path& path, int error) {
  if (error == EXDEV)
    return fmt::format(
        "PATH_HANDLE_SCOPE_VIOLATION: '{}' leads outside its handle root (a symbolic link or '..' out of the folder)",
        infra::path_text(path));
  return io_error_text(error);
}

// Records are checked three times: on the path as written, on its nearest existing ancestor with
// links resolved, and on the place the walk really reached. The first two act before folders are
// created; the last covers links that changed in between.
std::expected<infra::BeneathEntry, std::string> tool_path_for_change(const fs::path& path, ChangeTarget target) {
  const RootAndRest where = root_of(path);
  // Refused before the walk creates any folder: the path as written, and its
  // nearest existing folder with the links on the way resolved.
  const fs::path canonical_root = canonical_or_same(where.root);
  if (auto refusal = record_refusal(path, canonical_root / where.relative.lexically_normal(), target.refuse_record_holders))
    return std::unexpected(*refusal);
  // A link at the path itself is only followed when the change goes through it.
  const fs::path probe = target.follow_last_link ? path : path.parent_path();
  // Holders are not refused at this step, because the probe may stop at a parent of the target.
  // Removing a.txt directly in the session folder probes the session folder itself, which holds
  // the records, and would otherwise be refused.
  if (auto ancestor = runtime::canonicalize_existing_ancestor(probe))
    if (auto refusal = record_refusal(path, *ancestor, false)) return std::unexpected(*refusal);
  auto entry = infra::open_parent_beneath(where.root, where.relative, target.create_folders, target.follow_last_link);
  if (!entry) return std::unexpected(tool_path_error_text(path, entry.error()));
  // `resolved` is relative to the root, so it is joined to the canonical root to be comparable
  // with the canonical session folder.
  const fs::path place = canonical_root / entry->resolved;
  if (auto refusal = record_refusal(path, place, target.refuse_record_holders)) return std::unexpected(*refusal);
  return std::move(*entry);
}

std::expected<void, std::string> write_tool_file_atomic(const fs::path& path, std::string_view bytes) {
  auto entry = tool_path_for_change(path, ChangeTarget{.create_folders = true});
  if (!entry) return std::unexpected(entry.error());
  // The name "." stands for the folder itself, which a file cannot replace; on Linux the answer
  // reads "Is a directory (os error 21)".
  if (entry->name == ".") return std::unexpected(io_error_text(EISDIR));
  auto written = infra::write_file_atomic_at(entry->folder.get(), entry->name, bytes);
  if (!written) return std::unexpected(io_error_text(written.error()));
  return {};
}

std::expected<infra::UniqueFd, std::string> open_tool_file_for_append(const fs::path& path, bool create) {
  auto entry = tool_path_for_change(path, ChangeTarget{.create_folders = create});
  if (!entry) return std::unexpected(entry.error());
  // The walk has already followed a link at the path, so O_NOFOLLOW makes the open fail if one has
  // appeared there since. O_NONBLOCK keeps a FIFO without a reader from blocking the open.
  const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT : 0);
  infra::UniqueFd fd(::openat(entry->folder.get(), entry->name.c_str(), flags, 0666));
  if (!fd) return std::unexpected(tool_path_error_text(path, infra::nonblocking_open_error(errno)));
  if (auto checked = infra::require_regular_file(fd.get()); !checked)
    return std::unexpected(tool_path_error_text(path, checked.error()));
  // The link count is taken from the opened descriptor, so it describes the very file the caller
  // will append to. Nothing has been written or truncated by then, so a refusal leaves existing
  // content as it was.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(io_error_text(errno));
  if (info.st_nlink > 1)
    return std::unexpected(fmt::format(
        "PATH_HANDLE_SCOPE_VIOLATION: '{}' has {} hard links; appending to it could change a file outside its handle "
        "root. Write a new file instead",
        infra::path_text(path), info.st_nlink));
  return fd;
}

}  // namespace ostrel::tools
