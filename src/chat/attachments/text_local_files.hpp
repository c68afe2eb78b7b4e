#pragma once
// Local files the user only typed into a message ("see /tmp/report.txt."):
// paths that start at a word boundary as "/", "~/" or "file://" and name an
// existing regular file, found by trying each prefix of the rest of the line
// so that names with spaces are found too.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace ostrel::chat {

inline constexpr std::size_t kMaxTextLocalFiles = 8;

// The fragment with surrounding white space and sentence punctuation removed,
// read as a file: URL (local host only) or a "~"-expanded path; the path when
// it is absolute and names an existing regular file.
std::optional<std::filesystem::path> existing_file_from_text_local_candidate(std::string_view fragment);

// The files named in the text, in order of appearance, at most
// `kMaxTextLocalFiles`. `accept` is asked for each file found and only the
// files it takes are listed and counted (the caller skips files it holds).
std::vector<std::filesystem::path> find_local_files_in_text(
    std::string_view text, const std::function<bool(const std::filesystem::path&)>& accept);

}  // namespace ostrel::chat
