#pragma once
// The folders confined code may change, and the core's own file calls beneath
// them. What the model starts without the user's word runs under walls that
// let it change its session's folder, symbolic links included; the core is
// not confined, so beneath such a folder it never acts through a link planted
// there. A path beneath one is resolved beneath it with the check in the open
// itself (confined_open.hpp): a link on the way is followed while it stays
// inside, and one that leads out refuses the call (EXDEV). The entry a call
// writes, appends to, moves or removes is never followed when it is a link: a
// file written or a move onto it replaces the link (removed, its target
// untouched, whether it led in or out), a move or a removal of it takes the
// link itself. Reads follow a link at the file while it stays inside. No open
// there waits on what it finds (O_NONBLOCK), and only a regular file is read
// or written as a file: a FIFO, socket or device at the file a call reads
// refuses the read (kNotARegularFile; a folder EISDIR), and one at the file a
// call writes is replaced as a link is, as is a folder standing at one of the
// session's own records (session_record_names.hpp). Each link refused and
// each thing refused or replaced is logged ("[files] ..."), with the place
// beneath the folder and the folder's name hashed.
//
// These folders are the session folders: every folder of the sessions folder,
// named as HOME gives it or with its links resolved. The path calls of
// atomic_file.hpp and `ensure_dir` keep the rule by themselves; the calls
// below serve the writers and readers that open, move or remove entries
// themselves. For a path anywhere else each is the plain call.
//
// A session folder itself is made by the session store alone, when a session
// begins (session_folders.hpp). No call here, nor `ensure_dir`, makes one:
// they make folders beneath a session folder that exists, and where it does
// not (the session was deleted) they fail with ENOENT, so no write that comes
// after a delete makes the deleted folder again.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "infra/files/confined_open.hpp"
#include "infra/files/unique_fd.hpp"

namespace ostrel::infra {

// A path beneath a folder confined code may change.
struct ConfinedPlace {
  std::filesystem::path root;      // the session folder
  std::filesystem::path relative;  // below it, never empty
};
// None for a path elsewhere, and for a session folder itself (an entry of the
// sessions folder, which confined code cannot change).
std::optional<ConfinedPlace> confined_place_of(const std::filesystem::path& path);

// Whether `path` names a session folder itself, in either form.
bool is_session_folder(const std::filesystem::path& path);

// Opens `path` for reading, `flags` as for open(2) (O_DIRECTORY for a listing);
// for a file's bytes, its status is left in `status` when given.
std::expected<UniqueFd, int> open_for_reading(const std::filesystem::path& path, int flags,
                                              struct stat* status = nullptr);

// What a caller about to make or replace an entry wants done with a link
// standing there beneath a confined folder.
enum class LinkAtEntry {
  keep,     // left: the caller moves or removes the link itself
  replace,  // removed (and logged) before the caller puts its entry there; so
            // is a FIFO, socket or device, and a folder at a record
};

// The folder holding `path`'s last entry, opened (O_PATH), and the entry's
// name in it, for a caller that creates, renames or removes the entry itself.
// A link at the entry is not followed. With `create_folders` the missing
// folders on the way are made (0700). The name is "." when the path ends at a
// folder.
std::expected<BeneathEntry, int> open_entry_folder(const std::filesystem::path& path, LinkAtEntry at_link,
                                                   bool create_folders = false);

// Makes the folder at `place` and the missing ones on the way (`folder_mode`
// less the umask): the ensure_dir of a path beneath a confined folder, and of
// one beneath any root a caller names (a mounted folder). A link on the way,
// the last one too, is followed while it stays inside.
std::expected<void, int> make_folders_beneath(const ConfinedPlace& place, mode_t folder_mode = 0700);

// Makes the folder `path` and the missing ones on the way: made as
// ensure_dir makes them beneath a session folder (0700, no link out
// followed), by std::filesystem::create_directories (the ordinary modes)
// elsewhere; a session folder itself is never made (ENOENT when missing).
// The error is errno.
std::expected<void, int> create_folders(const std::filesystem::path& path);

// Opens `path` for writing: `flags` hold O_WRONLY or O_RDWR, and O_CREAT makes
// a missing file with `mode`. Beneath a confined folder a link, FIFO, socket
// or device at the path (a folder at a record) is replaced: removed first, so
// the open makes a new file (or, without O_CREAT, finds none).
std::expected<UniqueFd, int> open_for_writing(const std::filesystem::path& path, int flags, mode_t mode = 0600);

// Moves the entry `from` to `to` (rename(2)): a link at `from` is moved
// itself, an entry at `to` replaced.
std::expected<void, int> rename_entry(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the entry when it is no folder (a file, a link, removed itself).
// Nothing there is success.
std::expected<void, int> remove_file(const std::filesystem::path& path);

// Removes the entry and, for a folder, everything below it; links are removed,
// never followed. Nothing there is success.
std::expected<void, int> remove_tree(const std::filesystem::path& path);

// The path with every link resolved, as std::filesystem::canonical gives it;
// beneath a confined folder resolved there, so a link on the way or at the end
// that leads out fails with EXDEV (logged) rather than naming the place
// outside. A path to nothing fails with ENOENT.
std::expected<std::filesystem::path, int> canonical_beneath(const std::filesystem::path& path);

// Logs, for a file beneath a confined folder, that a read of it was refused
// and `why` ("[files] Refused <place>: <why>"); nothing for a path elsewhere.
void log_refused_read(const std::filesystem::path& path, std::string_view why);

// The words for a failed call's errno: EXDEV names the link that leads out.
std::string file_error_text(int error);

}  // namespace ostrel::infra
