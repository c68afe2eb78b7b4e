#pragma once
// What the janitor's tests share: a fixed "now", sparse files (apparent
// sizes without the disk) and modification times set relative to that now.
#include <chrono>
#include <cstdint>
#include <filesystem>

#include "infra/clock.hpp"
#include "support/text_files.hpp"

namespace ostrel::runtime::janitor_test {

inline constexpr std::uint64_t MiB = 1024ull * 1024;
inline constexpr std::uint64_t GiB = 1024ull * MiB;
inline const infra::SystemTime base_time = infra::SystemTime(std::chrono::seconds(1'800'000'000));

inline void sparse_file(const std::filesystem::path& path, std::uint64_t size) {
  std::filesystem::create_directories(path.parent_path());
  test::write_text(path, "");
  std::filesystem::resize_file(path, size);
}

inline void set_age(const std::filesystem::path& path, std::chrono::seconds age) {
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(base_time - age));
}

}  // namespace ostrel::runtime::janitor_test
