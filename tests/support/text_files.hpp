#pragma once
// Text helpers for tests: whole files, repeated pieces.
#include <filesystem>
#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel::test {

// The file's bytes, or "<missing>" when it cannot be read.
std::string read_text(const std::filesystem::path& path);

// Writes `text` as the whole file, creating its parent folders.
void write_text(const std::filesystem::path& path, const std::string& text);

// Writes a shell script ("#!/bin/sh" and `body`) and makes it runnable (`mode`).
void write_shell_script(const std::filesystem::path& path, const std::string& body,
                        std::filesystem::perms mode = std::filesystem::perms(0755));

// `piece` written `times` times.
inline std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

}  // namespace ostrel::test
