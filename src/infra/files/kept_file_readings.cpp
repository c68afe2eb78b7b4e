/*
 * Turns a stat result into a comparable version and decides by its change time whether a reading
 * may be kept.
 */
#include "infra/files/kept_file_readings.hpp"

#include <time.h>

namespace ostrel::infra {

namespace {

constexpr std::int64_t settled_after_ns = 1'000'000'000;

std::int64_t nanoseconds(const struct timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

}  // namespace

FileVersion file_version(const struct stat& info) {
  return {.device = static_cast<std::uint64_t>(info.st_dev),
          .inode = static_cast<std::uint64_t>(info.st_ino),
          .size = static_cast<std::int64_t>(info.st_size),
          .modified_ns = nanoseconds(info.st_mtim),
          .changed_ns = nanoseconds(info.st_ctim)};
}

// Any failure of stat gives none, not only a missing file.
std::optional<FileVersion> file_version_at(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return file_version(info);
}

// Changed at 10.0 s and asked at 10.4 s, the version is too fresh (10.0 > 9.4); from 11.0 s it may
// be kept.
bool may_keep_reading_of(const FileVersion& version) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return version.changed_ns <= nanoseconds(now) - settled_after_ns;
}

}  // namespace ostrel::infra
