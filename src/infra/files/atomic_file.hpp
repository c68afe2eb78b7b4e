#pragma once
// Whole-file writes that a crash cannot tear, whole-file reads, and JSON Lines
// appends. Beneath a session folder, which confined code may change, every
// call here resolves its path without following a link out of the folder,
// and a link standing at the file written or appended to is replaced by the
// file, never written through (confined_folders.hpp).
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "infra/text/streamed_dump.hpp"

namespace ostrel::infra {

// A file's bytes as a writer hands them to `put`, piece by piece, so a large
// file is written without its whole text in memory (dump_json_in_pieces
// makes JSON text this way). `put` answers false once a write failed.
using FilePieces = std::function<void(const PutPiece& put)>;

// Writes via a unique temporary file beside the target, syncs it and renames
// it over the target, so readers and crashes see the old or the new file,
// never a torn one. Keeps an existing file's mode; a new file gets
// `new_file_mode`, else 0600: these are the application's own files. When `path` is a symbolic
// link the link's (final) target is written and the link stays, but beneath a
// session folder, where the link itself is replaced. A crash
// between writing and renaming may leave a hidden ".<name>.tmp-*" file beside
// the target, which the next start removes (beside_target_temps.hpp).
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view contents,
                                                   std::optional<std::filesystem::perms> new_file_mode = std::nullopt);

// write_file_atomic for the entry `name` of an open folder (an O_PATH
// descriptor will do); `name` itself is replaced, a link there is not
// followed (and counts as no file). For tools writing in the user's folders: a new file gets
// `new_file_mode`, else 0666 & ~umask. The error is errno.
std::expected<void, int> write_file_atomic_at(int folder_fd, const std::string& name, std::string_view contents,
                                              std::optional<std::filesystem::perms> new_file_mode = std::nullopt);

// The same replace without syncing the file or its folder: a killed process
// still leaves the old or the new file, but after a power loss or a crash of
// the system the file may be old, new or empty. Only for files whose readers
// cope with one that is missing, empty or stale (rebuilt from other files, or
// read as none), or that a synced write of the same file follows.
std::expected<void, std::string> write_file_atomic_unsynced(const std::filesystem::path& path,
                                                            std::string_view contents);
std::expected<void, std::string> write_file_atomic_unsynced(const std::filesystem::path& path,
                                                            const FilePieces& contents);

// write_file_atomic of `folder / name`, synced in one batch with the files
// `names` of `folder` (written by write_file_atomic_unsynced before): their
// contents and `name`'s reach the disk together, then the rename, then one
// sync of the folder, which also makes their names durable. So a crash never
// leaves the new `name` without the files it names, at about the cost of one
// synced replace. A new `name` gets mode 0600.
std::expected<void, std::string> write_file_atomic_after_files(const std::filesystem::path& folder,
                                                               std::span<const std::string> names,
                                                               const std::string& name, std::string_view contents);

// Writes `contents` in place: one open that creates (0666 before the umask)
// or truncates the file, then the bytes; no temporary file, no sync. For
// files a Part keeps written in place (document sidecars, search bundles),
// whose readers treat a torn file as missing. The error is the system's
// text alone.
// `mode` is the new file's permission bits before the umask (0600 for the
// application's own records).
std::expected<void, std::string> write_file_in_place(const std::filesystem::path& path, std::string_view contents,
                                                     unsigned mode = 0666);
std::expected<void, std::string> write_file_in_place(const std::filesystem::path& path, const FilePieces& contents,
                                                     unsigned mode = 0666);

// Whole-file reads are bounded: a read takes at most `max_bytes` of a file,
// whatever its apparent size, so a huge (or sparse) file that confined code
// left where the core reads never fills memory. A file whose size, as fstat
// of the open descriptor gives it, is past the limit fails before a byte is
// read; one that grows past it while read (or whose size the system does not
// tell) fails once max_bytes + 1 bytes came: kFileTooLarge. The default suits
// the largest records the core keeps; a reader of a small record passes its
// own limit, and a caller that shows the error names it
// (read_limit_error_text).
inline constexpr int kFileTooLarge = EFBIG;
inline constexpr std::uint64_t kDefaultReadMaxBytes = 256ull << 20;

// The words for an error of these reads: kFileTooLarge reads "larger than the
// 1 MiB limit" (the limit as given), any other error as file_error_text says it.
std::string read_limit_error_text(int error, std::uint64_t max_bytes);


// Reads a whole file; the error is the errno of the call that failed. The
// open never waits on what it finds there (O_NONBLOCK), and only a regular
// file is read: a FIFO, socket or device is kNotARegularFile, a folder EISDIR.
std::expected<std::string, int> read_file_bytes(const std::filesystem::path& path,
                                                std::uint64_t max_bytes = kDefaultReadMaxBytes);

// read_file_bytes of a record the core keeps for itself in its own folders
// (its state, settings and stores, read at start-up among others): a
// symbolic link standing at the record is not followed (ELOOP), so one
// planted there never leads the core to read another file as its own.
std::expected<std::string, int> read_own_record_bytes(const std::filesystem::path& path,
                                                      std::uint64_t max_bytes = kDefaultReadMaxBytes);

// Reads a whole file named relative to an open folder, for a caller that
// reads many files of one folder: no link on the way is followed (ELOOP), and
// only a regular file is read, never waited on (kNotARegularFile, EISDIR);
// the error is errno.
std::expected<std::string, int> read_file_bytes_at(int folder_fd, const char* relative,
                                                   std::uint64_t max_bytes = kDefaultReadMaxBytes);

// Reads an open file from its current offset to its end; the error is errno.
// `status`: the file's, when the caller has it from the open (its size is all that is used).
std::expected<std::string, int> read_fd_bytes(int fd, std::uint64_t max_bytes = kDefaultReadMaxBytes,
                                              const struct stat* status = nullptr);

// The same read into `buffer`, which a caller reading many files keeps from
// file to file so one allocation serves them all: the bytes are its first ones.
std::expected<std::string_view, int> read_fd_bytes_into(int fd, std::string& buffer, std::uint64_t max_bytes,
                                                        const struct stat* status = nullptr);

// Reads a whole file; the error names the file and the reason (the limit, for one past it).
std::expected<std::string, std::string> read_file_to_string(const std::filesystem::path& path,
                                                            std::uint64_t max_bytes = kDefaultReadMaxBytes);
std::expected<std::string, std::string> read_own_record_to_string(const std::filesystem::path& path,
                                                                  std::uint64_t max_bytes = kDefaultReadMaxBytes);

// Appends `value` as one compact JSON line with a single O_APPEND write, so
// concurrent appenders never interleave within a line. Creates the file 0600.
std::expected<void, std::string> append_json_line(const std::filesystem::path& path, const Json& value);
std::expected<void, std::string> append_json_line(const std::filesystem::path& path, const OrderedJson& value);

// Appends `text` with one O_APPEND write and syncs it (fdatasync): once it
// returns, the bytes survive a crash of the system. A new file is created
// 0600 and its folder synced too, so its name is as durable as its bytes. A
// crash during the write may leave a torn last line; readers of such a file
// stop at it.
std::expected<void, std::string> append_file_synced(const std::filesystem::path& path, std::string_view text);

// Test-only fault seam: called after the temporary file is written (and
// synced, where the write syncs), before the rename. Pass an empty function to remove it.
void set_atomic_write_fault_hook_for_tests(std::function<void(const std::filesystem::path& temp)> hook);

}  // namespace ostrel::infra
