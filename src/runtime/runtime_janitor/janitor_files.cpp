#include "runtime/runtime_janitor/janitor_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include <fmt/core.h>

#include "infra/hashing.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;

namespace {

bool exists_following_links(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::string simple_uuid() {
  std::string id = infra::uuid_v4();
  std::erase(id, '-');
  return id;
}

}  // namespace

std::uint64_t saturating_add_bytes(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::expected<void, std::string> remove_path(const fs::path& path) {
  if (!exists_following_links(path)) return {};
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (ec) return std::unexpected(ec.message());
  if (fs::is_directory(status)) fs::remove_all(path, ec);
  else fs::remove(path, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

std::expected<std::uint64_t, std::string> path_disk_usage(const fs::path& path) {
  if (!exists_following_links(path)) return 0;
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (ec) return std::unexpected(ec.message());
  if (fs::is_regular_file(status)) {
    const auto size = fs::file_size(path, ec);
    if (ec) return std::unexpected(ec.message());
    return size;
  }
  if (!fs::is_directory(status)) return 0;
  std::uint64_t total = 0;
  fs::recursive_directory_iterator walk(path, fs::directory_options::none, ec);
  if (ec) return std::unexpected(ec.message());
  for (const fs::recursive_directory_iterator end; walk != end; walk.increment(ec)) {
    if (ec) return std::unexpected(ec.message());
    const auto entry_status = walk->symlink_status(ec);
    if (ec) return std::unexpected(ec.message());
    if (!fs::is_regular_file(entry_status)) continue;
    const auto size = walk->file_size(ec);
    if (ec) return std::unexpected(ec.message());
    total = saturating_add_bytes(total, size);
  }
  if (ec) return std::unexpected(ec.message());
  return total;
}

std::expected<void, std::string> atomic_write_text(const fs::path& path, std::string_view text) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
  }
  const std::string name =
      path.has_filename() && infra::is_valid_utf8(path.filename().native()) ? path.filename().string() : "runtime-janitor";
  const fs::path temporary = path.parent_path() / fmt::format(".{}.{}.tmp", name, simple_uuid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  const auto fail = [&](int error) -> std::expected<void, std::string> {
    ::close(fd);
    ::unlink(temporary.c_str());
    return std::unexpected(std::string(std::strerror(error)));
  };
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return fail(errno);
    if (written == 0) return fail(EIO);
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(std::string(std::strerror(error)));
  }
  fs::rename(temporary, path, ec);
  if (!ec) return {};
  const std::string rename_error = ec.message();
  std::error_code gone;
  if (!fs::exists(fs::symlink_status(path, gone))) {
    fs::remove(temporary, gone);
    return std::unexpected(rename_error);
  }
  std::error_code removed;
  fs::remove(path, removed);
  if (removed) {
    fs::remove(temporary, gone);
    return std::unexpected(fmt::format("failed to replace janitor state '{}': {}; original rename error: {}",
                                       path.string(), removed.message(), rename_error));
  }
  fs::rename(temporary, path, ec);
  if (ec) {
    fs::remove(temporary, gone);
    return std::unexpected(ec.message());
  }
  return {};
}

}  // namespace ostrel::runtime
