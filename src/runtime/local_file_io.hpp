#pragma once
// Whole-file reads and sizes for the interface's local-file commands, failing
// with the system's own error text (the commands show it as it is).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace ostrel::runtime {

// The system's text for an errno value ("No such file or directory").
std::string system_error_text(int code);

// The size in bytes, symbolic links followed.
std::expected<std::uint64_t, std::string> local_file_size(const std::filesystem::path& path);

std::expected<std::string, std::string> read_local_file(const std::filesystem::path& path);

}  // namespace ostrel::runtime
