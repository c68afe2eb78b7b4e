#include "runtime/local_file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "infra/files/confined_folders.hpp"

namespace ostrel::runtime {
namespace {

std::string not_regular_file_text(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return system_error_text(EISDIR);
  return "not a regular file";
}

}  // namespace

std::string system_error_text(int code) { return infra::file_error_text(code); }

std::expected<std::uint64_t, std::string> local_file_size(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(system_error_text(errno));
  return static_cast<std::uint64_t>(info.st_size);
}

std::expected<OpenLocalFile, std::string> open_local_regular_file(const std::filesystem::path& path) {
  // Checked before opening too: opening some devices has effects of its own.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(system_error_text(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(not_regular_file_text(info));
  // O_NONBLOCK: a FIFO swapped in after the check opens at once instead of waiting for a writer.
  // Beneath a session folder only a link that stays inside is followed.
  auto fd = infra::open_for_reading(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return std::unexpected(system_error_text(fd.error()));
  if (::fstat(fd->get(), &info) != 0) return std::unexpected(system_error_text(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(not_regular_file_text(info));
  return OpenLocalFile{std::move(*fd), static_cast<std::uint64_t>(info.st_size)};
}

std::uint64_t current_size(const OpenLocalFile& file) {
  struct stat info {};
  if (::fstat(file.fd.get(), &info) != 0 || info.st_size < 0) return file.size;
  return std::max(file.size, static_cast<std::uint64_t>(info.st_size));
}

}  // namespace ostrel::runtime
