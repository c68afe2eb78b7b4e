#include "infra/files/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "infra/files/beside_target_temps.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/hashing.hpp"
#include "infra/saturating.hpp"
#include "infra/text/byte_size_text.hpp"
#include "infra/files/unique_fd.hpp"
#include "infra/files/user_data_paths.hpp"

namespace ostrel::infra {

namespace fs = std::filesystem;

namespace {

std::mutex fault_hook_mutex;
std::function<void(const fs::path&)> fault_hook;

std::string system_error_text(int error) { return file_error_text(error); }

std::string write_error(const fs::path& path, int error) {
  return fmt::format("failed to write {}: {}", path.string(), system_error_text(error));
}

// Writes all of `data`, retrying short writes and interruptions. Returns 0 or errno.
int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Writes every piece the writer hands out, stopping it at the first failure. Returns 0 or errno.
int write_pieces(int fd, const FilePieces& pieces) {
  int error = 0;
  pieces([&](std::string_view piece) {
    error = write_all(fd, piece);
    return error == 0;
  });
  return error;
}

FilePieces whole_text(std::string_view contents) {
  return [contents](const PutPiece& put) { put(contents); };
}

// Follows `path` through symbolic links to the file that is really written;
// the end of the chain may not exist yet.
std::expected<fs::path, std::string> resolve_write_target(const fs::path& path) {
  fs::path target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0) {
      if (errno == ENOENT) return target;
      return std::unexpected(write_error(path, errno));
    }
    if (!S_ISLNK(info.st_mode)) return target;
    std::error_code ec;
    fs::path link = fs::read_symlink(target, ec);
    if (ec) return std::unexpected(write_error(path, ec.value()));
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
  return std::unexpected(write_error(path, ELOOP));
}

// Creates a new, uniquely named file in `folder_fd` for the target `name`
// (like mkstemp, but the creation mode is given so that the kernel applies the
// umask), named and registered as every temporary beside a target is.
std::expected<std::pair<std::unique_ptr<BesideTargetTemp>, UniqueFd>, int> create_temp_in(int folder_fd,
                                                                                          std::string_view name,
                                                                                          mode_t mode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto temp = std::make_unique<BesideTargetTemp>(folder_fd, name);
    int fd = ::openat(folder_fd, temp->name().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return std::pair{std::move(temp), UniqueFd{fd}};
    if (errno != EEXIST) return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
}

// Opens `name` of the folder without waiting on what stands there; only a regular file.
std::expected<UniqueFd, int> open_regular_file_at(int folder_fd, const char* name, int flags) {
  UniqueFd file(::openat(folder_fd, name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) return std::unexpected(nonblocking_open_error(errno));
  if (auto checked = require_regular_file(file.get()); !checked) return std::unexpected(checked.error());
  return file;
}

void sync_folder(int folder_fd) {
  // An O_PATH descriptor cannot be synced; the folder is opened for it.
  UniqueFd fd(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

template <typename J>
std::expected<void, std::string> append_line(const fs::path& path, const J& value) {
  std::string line = json_dump(value);
  line += '\n';
  auto file = open_for_writing(path, O_WRONLY | O_APPEND | O_CREAT, 0600);
  if (!file) return std::unexpected(write_error(path, file.error()));
  if (int error = write_all(file->get(), line)) return std::unexpected(write_error(path, error));
  if (::close(file->release()) != 0) return std::unexpected(write_error(path, errno));
  return {};
}

enum class Sync { file_and_folder, none };

std::expected<void, int> replace_at(int folder_fd, const std::string& name, const FilePieces& contents,
                                    std::optional<fs::perms> new_file_mode, Sync sync,
                                    std::span<const int> synced_with = {});

// Syncs `file` and the files `others` as one batch: writeback of every one is
// started before the first wait, so the file system writes them together and
// commits their metadata in one journal commit where it can, instead of one
// commit for each file synced in turn. Returns the first errno.
int sync_in_one_batch(int file, std::span<const int> others) {
  for (int fd : others) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  ::sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE);
  for (int fd : others)
    if (::fdatasync(fd) != 0) return errno;
  return ::fsync(file) != 0 ? errno : 0;
}

std::expected<void, std::string> replace_file(const fs::path& path, const FilePieces& contents,
                                              std::optional<fs::perms> new_file_mode, Sync sync) {
  // The user's own files are written through their links; beneath a session
  // folder a link at the file is replaced instead.
  fs::path target = path;
  if (!confined_place_of(path)) {
    auto resolved = resolve_write_target(path);
    if (!resolved) return std::unexpected(resolved.error());
    target = std::move(*resolved);
  }
  auto entry = open_entry_folder(target, LinkAtEntry::replace);
  if (!entry) return std::unexpected(write_error(path, entry.error()));
  if (entry->name == ".") return std::unexpected(write_error(path, EISDIR));
  auto written = replace_at(entry->folder.get(), entry->name, contents, new_file_mode, sync);
  if (!written) return std::unexpected(write_error(path, written.error()));
  return {};
}

std::expected<void, int> replace_at(int folder_fd, const std::string& name, const FilePieces& contents,
                                    std::optional<fs::perms> new_file_mode, Sync sync,
                                    std::span<const int> synced_with) {
  // The mode the written file ends up with: the existing file's, the given
  // one, or (nullopt) whatever the umask makes of 0666.
  std::optional<mode_t> mode;
  struct stat info {};
  const bool found = ::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  if (!found && errno != ENOENT) return std::unexpected(errno);
  if (found && S_ISDIR(info.st_mode)) return std::unexpected(EISDIR);
  // A link, FIFO, socket or device replaced is no file whose mode to keep.
  if (found && S_ISREG(info.st_mode)) {
    mode = info.st_mode & 07777;
  } else if (new_file_mode) {
    mode = static_cast<mode_t>(*new_file_mode) & 07777;
  }

  auto created = create_temp_in(folder_fd, name, mode ? 0600 : 0666);
  if (!created) return std::unexpected(created.error());
  auto& [temp_file, file] = *created;
  const std::string& temp = temp_file->name();

  auto fail = [&](int error) -> std::expected<void, int> {
    file.reset();
    ::unlinkat(folder_fd, temp.c_str(), 0);
    return std::unexpected(error);
  };
  if (mode && ::fchmod(file.get(), *mode) != 0) return fail(errno);
  if (int error = write_pieces(file.get(), contents)) return fail(error);
  if (sync == Sync::file_and_folder) {
    if (int error = sync_in_one_batch(file.get(), synced_with)) return fail(error);
  }
  if (::close(file.release()) != 0) return fail(errno);

  std::function<void(const fs::path&)> hook;
  {
    std::lock_guard lock(fault_hook_mutex);
    hook = fault_hook;
  }
  if (hook) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", folder_fd);
    std::error_code ignored;
    hook(fs::read_symlink(link, ignored) / temp);
  }

  if (::renameat(folder_fd, temp.c_str(), folder_fd, name.c_str()) != 0) return fail(errno);
  if (sync == Sync::file_and_folder) sync_folder(folder_fd);
  return {};
}

}  // namespace

std::expected<void, int> write_file_atomic_at(int folder_fd, const std::string& name, std::string_view contents,
                                              std::optional<fs::perms> new_file_mode) {
  return replace_at(folder_fd, name, whole_text(contents), new_file_mode, Sync::file_and_folder);
}

std::expected<void, std::string> write_file_atomic(const fs::path& path, std::string_view contents,
                                                   std::optional<fs::perms> new_file_mode) {
  return replace_file(path, whole_text(contents), new_file_mode.value_or(kPrivateFileMode), Sync::file_and_folder);
}

std::expected<void, std::string> write_file_atomic_unsynced(const fs::path& path, std::string_view contents) {
  return write_file_atomic_unsynced(path, whole_text(contents));
}

std::expected<void, std::string> write_file_atomic_unsynced(const fs::path& path, const FilePieces& contents) {
  return replace_file(path, contents, kPrivateFileMode, Sync::none);
}

std::expected<void, std::string> write_file_atomic_after_files(const fs::path& folder,
                                                               std::span<const std::string> names,
                                                               const std::string& name, std::string_view contents) {
  auto entry = open_entry_folder(folder / name, LinkAtEntry::replace);
  if (!entry) return std::unexpected(write_error(folder / name, entry.error()));
  if (entry->name == ".") return std::unexpected(write_error(folder / name, EISDIR));
  std::vector<UniqueFd> files;
  std::vector<int> fds;
  files.reserve(names.size());
  fds.reserve(names.size());
  for (const std::string& each : names) {
    auto file = open_regular_file_at(entry->folder.get(), each.c_str(), O_RDONLY | O_NOFOLLOW);
    if (!file) return std::unexpected(write_error(folder / each, file.error()));
    fds.push_back(file->get());
    files.push_back(std::move(*file));
  }
  auto written =
      replace_at(entry->folder.get(), entry->name, whole_text(contents), kPrivateFileMode, Sync::file_and_folder, fds);
  if (!written) return std::unexpected(write_error(folder / name, written.error()));
  return {};
}

std::string read_limit_error_text(int error, std::uint64_t max_bytes) {
  if (error == kFileTooLarge) return fmt::format("larger than the {} limit", byte_size_text(max_bytes));
  return system_error_text(error);
}

namespace {

// A whole-file read: the open never waits on what it finds (a FIFO nobody
// writes, a device), only a regular file is read, and within the limit.
// `flags` adds O_NOFOLLOW for a record of the core's own.
std::expected<std::string, int> read_whole_file(const fs::path& path, std::uint64_t max_bytes, int flags) {
  struct stat status {};
  auto file = open_for_reading(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | flags, &status);
  if (!file) return std::unexpected(nonblocking_open_error(file.error()));
  if (auto checked = require_regular_file(file->get(), &status); !checked) return std::unexpected(checked.error());
  auto bytes = read_fd_bytes(file->get(), max_bytes, &status);
  if (!bytes && bytes.error() == kFileTooLarge) log_refused_read(path, read_limit_error_text(kFileTooLarge, max_bytes));
  return bytes;
}

std::expected<std::string, std::string> with_error_text(std::expected<std::string, int> contents,
                                                        const fs::path& path, std::uint64_t max_bytes) {
  if (!contents) {
    return std::unexpected(
        fmt::format("failed to read {}: {}", path.string(), read_limit_error_text(contents.error(), max_bytes)));
  }
  return std::move(*contents);
}

}  // namespace

std::expected<std::string, int> read_file_bytes(const fs::path& path, std::uint64_t max_bytes) {
  return read_whole_file(path, max_bytes, 0);
}

std::expected<std::string, int> read_own_record_bytes(const fs::path& path, std::uint64_t max_bytes) {
  return read_whole_file(path, max_bytes, O_NOFOLLOW);
}

std::expected<std::string, int> read_file_bytes_at(int folder_fd, const char* relative, std::uint64_t max_bytes) {
  auto file = open_linkless_below(folder_fd, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!file) return std::unexpected(nonblocking_open_error(file.error()));
  struct stat status {};
  if (auto checked = require_regular_file(file->get(), &status); !checked) return std::unexpected(checked.error());
  return read_fd_bytes(file->get(), max_bytes, &status);
}

std::expected<std::string_view, int> read_fd_bytes_into(int fd, std::string& buffer, std::uint64_t max_bytes,
                                                        const struct stat* status) {
  // The size is asked of the descriptor read (or told by its open), never of a path another may swap.
  struct stat own {};
  if (!status && ::fstat(fd, &own) == 0) status = &own;
  std::uint64_t size = 0;
  if (status && S_ISREG(status->st_mode) && status->st_size > 0) {
    size = static_cast<std::uint64_t>(status->st_size);
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at > 0) size = size > static_cast<std::uint64_t>(at) ? size - static_cast<std::uint64_t>(at) : 0;
    if (size > max_bytes) return std::unexpected(kFileTooLarge);
  }
  // One byte past the limit is read, so a file grown since the size was told
  // fails; one byte past the size, so a file read whole ends in a read of
  // nothing. The bytes go straight into the text, grown only when more comes.
  // Saturated, so a limit of the largest value reads a file whole.
  const std::size_t most = static_cast<std::size_t>(saturating_add(max_bytes, 1));
  if (buffer.size() < size + 1) buffer.resize(std::min<std::size_t>(size > 0 ? size + 1 : 4096, most));
  std::size_t got = 0;
  while (got < most) {
    if (got == buffer.size()) buffer.resize(std::min(buffer.size() * 2, most));
    const ssize_t n = ::read(fd, buffer.data() + got, std::min(buffer.size(), most) - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > max_bytes) return std::unexpected(kFileTooLarge);
  return std::string_view(buffer.data(), got);
}

std::expected<std::string, int> read_fd_bytes(int fd, std::uint64_t max_bytes, const struct stat* status) {
  std::string contents;
  auto got = read_fd_bytes_into(fd, contents, max_bytes, status);
  if (!got) return std::unexpected(got.error());
  contents.resize(got->size());
  return contents;
}

std::expected<void, std::string> write_file_in_place(const fs::path& path, std::string_view contents, unsigned mode) {
  return write_file_in_place(path, whole_text(contents), mode);
}

std::expected<void, std::string> write_file_in_place(const fs::path& path, const FilePieces& contents, unsigned mode) {
  auto file = open_for_writing(path, O_WRONLY | O_CREAT | O_TRUNC, static_cast<mode_t>(mode));
  if (!file) return std::unexpected(system_error_text(file.error()));
  if (int error = write_pieces(file->get(), contents)) return std::unexpected(system_error_text(error));
  if (::close(file->release()) != 0) return std::unexpected(system_error_text(errno));
  return {};
}

std::expected<std::string, std::string> read_file_to_string(const fs::path& path, std::uint64_t max_bytes) {
  return with_error_text(read_file_bytes(path, max_bytes), path, max_bytes);
}

std::expected<std::string, std::string> read_own_record_to_string(const fs::path& path, std::uint64_t max_bytes) {
  return with_error_text(read_own_record_bytes(path, max_bytes), path, max_bytes);
}

std::expected<void, std::string> append_json_line(const fs::path& path, const Json& value) {
  return append_line(path, value);
}

std::expected<void, std::string> append_json_line(const fs::path& path, const OrderedJson& value) {
  return append_line(path, value);
}

std::expected<void, std::string> append_file_synced(const fs::path& path, std::string_view text) {
  bool created = false;
  auto file = open_for_writing(path, O_WRONLY | O_APPEND);
  if (!file && file.error() == ENOENT) {
    file = open_for_writing(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, 0600);
    created = file.has_value();
    if (!file && file.error() == EEXIST) file = open_for_writing(path, O_WRONLY | O_APPEND);
  }
  if (!file) return std::unexpected(write_error(path, file.error()));
  if (int error = write_all(file->get(), text)) return std::unexpected(write_error(path, error));
  if (::fdatasync(file->get()) != 0) return std::unexpected(write_error(path, errno));
  if (::close(file->release()) != 0) return std::unexpected(write_error(path, errno));
  if (created) {
    if (auto folder = open_for_reading(path.parent_path(), O_RDONLY | O_DIRECTORY)) ::fsync(folder->get());
  }
  return {};
}

void set_atomic_write_fault_hook_for_tests(std::function<void(const fs::path& temp)> hook) {
  std::lock_guard lock(fault_hook_mutex);
  fault_hook = std::move(hook);
}

}  // namespace ostrel::infra
