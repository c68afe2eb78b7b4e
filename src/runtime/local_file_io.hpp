#pragma once
// Reads for the interface's local-file commands: regular files only (links
// followed), opened without blocking and never read past a cap, so a FIFO,
// a device or a file that keeps growing cannot hold the caller or fill
// memory (infra::read_fd_bytes, given the cap). Failures carry the system's own error text (the commands show it).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "infra/files/unique_fd.hpp"

namespace ostrel::runtime {

// The system's text for an errno value ("No such file or directory").
std::string system_error_text(int code);

// The size in bytes, symbolic links followed.
std::expected<std::uint64_t, std::string> local_file_size(const std::filesystem::path& path);

struct OpenLocalFile {
  infra::UniqueFd fd;
  std::uint64_t size = 0;  // at opening
};

// Opens a regular file for reading. A folder fails with the system's "Is a
// directory"; a FIFO, device or socket with "not a regular file", without
// ever waiting on it.
std::expected<OpenLocalFile, std::string> open_local_regular_file(const std::filesystem::path& path);

// The open file's size now: what a file that grew past its cap while read measures.
std::uint64_t current_size(const OpenLocalFile& file);

}  // namespace ostrel::runtime
