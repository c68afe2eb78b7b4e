#pragma once
// What was read from files, kept by the file's version so that a file that
// stayed as it was is not read and parsed again. A file is the same version
// while its device, inode, size and modification and change times are. File
// times advance in clock ticks, so two writes within one tick (or a freed
// inode taken again) can leave all of them alike: only what was read from a
// version changed at least a second before it was looked at may be kept, and
// any later write to that file, or a new file on its inode, then has a later
// change time. Not thread-safe: callers hold their own lock.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <utility>

namespace ostrel::infra {

struct FileVersion {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  bool operator==(const FileVersion&) const = default;
};

FileVersion file_version(const struct stat& info);

// The version of the file at `path` (a stat that follows links), none when it is missing.
std::optional<FileVersion> file_version_at(const std::filesystem::path& path);

// Whether what is read from this version from now on may be kept: asked
// right after the stat that gave the version, before the file is read.
bool may_keep_reading_of(const FileVersion& version);

// At most `max_kept` readings, one per inode; the whole set is dropped when a
// new inode would pass the bound.
template <typename Value>
class KeptFileReadings {
 public:
  explicit KeptFileReadings(std::size_t max_kept) : max_kept_(max_kept) {}

  // What was kept from exactly this version; none when nothing was.
  const Value* find(const FileVersion& version) const {
    auto found = kept_.find(version.inode);
    if (found == kept_.end() || found->second.first != version) return nullptr;
    return &found->second.second;
  }

  // The caller asked may_keep_reading_of(version) before reading it.
  void keep(const FileVersion& version, Value value) {
    if (!kept_.contains(version.inode) && kept_.size() >= max_kept_) kept_.clear();
    kept_.insert_or_assign(version.inode, std::pair<FileVersion, Value>(version, std::move(value)));
  }

 private:
  std::size_t max_kept_;
  std::unordered_map<std::uint64_t, std::pair<FileVersion, Value>> kept_;
};

}  // namespace ostrel::infra
