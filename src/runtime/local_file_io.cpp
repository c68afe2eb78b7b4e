#include "runtime/local_file_io.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "infra/files/atomic_file.hpp"

namespace ostrel::runtime {

std::string system_error_text(int code) { return std::generic_category().message(code); }

std::expected<std::uint64_t, std::string> local_file_size(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(system_error_text(errno));
  return static_cast<std::uint64_t>(info.st_size);
}

std::expected<std::string, std::string> read_local_file(const std::filesystem::path& path) {
  auto contents = infra::read_file_bytes(path);
  if (!contents) return std::unexpected(system_error_text(contents.error()));
  return std::move(*contents);
}

}  // namespace ostrel::runtime
