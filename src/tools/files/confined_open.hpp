#pragma once
// Every open of a files-tool path goes through here. A path the handle
// resolver produced is opened beneath the folder of the handle root it lies
// under (the session folder, a mounted folder, a skill workspace), with the
// confinement checked by the open itself (infra/files/confined_open.hpp), so a
// link swapped in after the resolver looked cannot move a read or a write
// outside. Changes also refuse the session's own records
// (infra/files/session_record_names.hpp) and appends to a file with more than one
// hard link.
//
// The roots are those of the call on this thread (`ToolPathScope`, opened by
// the tool's entry). A path under no root of the call is opened beneath its
// session folder when it lies in one (infra/files/confined_folders.hpp), and
// otherwise (an uploaded file's own handle, the document cache) from "/" the
// same way, which follows its links as a plain open would.
#include <dirent.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "infra/files/atomic_file.hpp"
#include "infra/files/confined_open.hpp"
#include "infra/files/unique_fd.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::tools {

struct ToolPathRoots {
  std::vector<std::filesystem::path> roots;  // folder roots, shortest first
  std::filesystem::path session_dir;         // canonical; empty when none
};

// Holds the roots of `session` for the files-tool call running on this thread.
class ToolPathScope {
 public:
  explicit ToolPathScope(const runtime::ToolSessionState& session);
  ~ToolPathScope();
  ToolPathScope(const ToolPathScope&) = delete;
  ToolPathScope& operator=(const ToolPathScope&) = delete;

 private:
  ToolPathRoots roots_;
  const ToolPathRoots* previous_;
};

// The roots of the call on this thread (none outside a call), and a scope that
// lends them to a helper thread the call waits for (the search workers).
const ToolPathRoots* current_tool_path_roots();
class LentToolPathScope {
 public:
  explicit LentToolPathScope(const ToolPathRoots* roots);
  ~LentToolPathScope();
  LentToolPathScope(const LentToolPathScope&) = delete;
  LentToolPathScope& operator=(const LentToolPathScope&) = delete;

 private:
  const ToolPathRoots* previous_;
};

// Reads: `flags` as for open(2). The error is errno (EXDEV: the path leads out).
std::expected<infra::UniqueFd, int> open_tool_path(const std::filesystem::path& path, int flags, mode_t mode = 0);
// A whole file, at most `max_bytes` of it (infra::read_fd_bytes: kFileTooLarge past it).
std::expected<std::string, int> read_tool_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// Folder listings are opened the same way, so a link swapped in for a folder
// cannot list one outside. The error is errno.
struct FolderListingCloser {
  void operator()(DIR* listing) const { ::closedir(listing); }
};
using FolderListing = std::unique_ptr<DIR, FolderListingCloser>;
std::expected<FolderListing, int> open_tool_folder(const std::filesystem::path& path);

// The files tool's text for a failed confined open or change of `path`.
std::string tool_path_error_text(const std::filesystem::path& path, int error);

// What a change may touch: the entry naming `path` in its opened folder.
struct ChangeTarget {
  // Folders missing on the way are created.
  bool create_folders = false;
  // A link at the path is followed to its target (writes), or is itself the
  // thing changed (moves, removals).
  bool follow_last_link = true;
  // The path must not hold the session's records either (removing or moving
  // a folder).
  bool refuse_record_holders = false;
};
std::expected<infra::BeneathEntry, std::string> tool_path_for_change(const std::filesystem::path& path,
                                                                     ChangeTarget target);

// Replaces the file at `path` atomically (folders created), keeping its mode.
std::expected<void, std::string> write_tool_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Opens `path` for appending (creating it and its folders when `create`);
// refuses a file with more than one hard link, since its other names may lie
// anywhere.
std::expected<infra::UniqueFd, std::string> open_tool_file_for_append(const std::filesystem::path& path,
                                                                      bool create = true);

}  // namespace ostrel::tools
