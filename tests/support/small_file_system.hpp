#pragma once
// A store that refuses writes the way a full disk does: a tmpfs of a few MiB
// mounted over a folder of the test's home, whose free space `fill()` takes
// (writes then fail with "No space left on device", renames and reads still
// work) and `make_room()` gives back. A read-only folder refuses nobody when
// the tests run as root, as they do in CI: a mount does. Mounting needs root;
// where it cannot be made, `mount` answers why, for the test to skip with.
// Unmounted (lazily, so a program still in it does not keep it) on destruction.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace ostrel::test {

class SmallFileSystem {
 public:
  // Mounts a tmpfs of `bytes` at `at` (created, with its parents, when missing).
  static std::expected<std::unique_ptr<SmallFileSystem>, std::string> mount(const std::filesystem::path& at,
                                                                              std::size_t bytes = 8u << 20);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  const std::filesystem::path& path() const { return at_; }
  // Takes every free block with a filler file; a write of one more byte fails.
  void fill();
  // Removes the filler.
  void make_room();

 private:
  explicit SmallFileSystem(std::filesystem::path at) : at_(std::move(at)) {}
  std::filesystem::path at_;
};

}  // namespace ostrel::test
