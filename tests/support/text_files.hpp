#pragma once
// Whole-file text helpers for tests.
#include <filesystem>
#include <string>

namespace ostrel::test {

// The file's bytes, or "<missing>" when it cannot be read.
std::string read_text(const std::filesystem::path& path);

// Writes `text` as the whole file, creating its parent folders.
void write_text(const std::filesystem::path& path, const std::string& text);

}  // namespace ostrel::test
