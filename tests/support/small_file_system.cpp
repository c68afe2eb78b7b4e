/*
 * Mounts a size-limited tmpfs over a folder and keeps it for the life of one object. A test takes
 * that object from `mount`, then calls `fill` and `make_room` as often as it likes. Both work on
 * one filler file at the root of the mount.
 */
#include "support/small_file_system.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/core.h>

namespace ostrel::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* filler_name = ".disk-filler";

}  // namespace

std::expected<std::unique_ptr<SmallFileSystem>, std::string> SmallFileSystem::mount(const fs::path& at,
                                                                                     std::size_t bytes) {
  // Asked before the folder is made, so a run without root leaves nothing behind.
  if (::geteuid() != 0) return std::unexpected(std::string("mounting a small file system needs root"));
  std::error_code ec;
  fs::create_directories(at, ec);
  if (ec) return std::unexpected(fmt::format("cannot make {}: {}", at.string(), ec.message()));
  const std::string options = fmt::format("size={},mode=0700", bytes);
  if (::mount("ostrel-test", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    return std::unexpected(fmt::format("cannot mount a tmpfs at {}: {}", at.string(), std::strerror(errno)));
  // Built only once the mount has succeeded, so a failed attempt leaves no destructor to unmount
  // anything.
  return std::unique_ptr<SmallFileSystem>(new SmallFileSystem(at));
}

SmallFileSystem::~SmallFileSystem() { ::umount2(at_.c_str(), MNT_DETACH); }

void SmallFileSystem::fill() {
  const int fd = ::open((at_ / filler_name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::vector<char> block(64 * 1024, 'x');
  // Large pieces first, then single bytes, until not one more fits.
  for (std::size_t piece = block.size(); piece > 0; piece /= 2) {
    // A short write ends this loop as an error does. The piece then halves, from 65536 bytes down
    // to 1, so smaller writes take the gap a larger one left.
    while (::write(fd, block.data(), piece) == static_cast<ssize_t>(piece)) {
    }
  }
  ::close(fd);
}

void SmallFileSystem::make_room() {
  std::error_code ec;
  fs::remove(at_ / filler_name, ec);
}

}  // namespace ostrel::test
