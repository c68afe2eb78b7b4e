#pragma once
// Splitting a text into its lines, and joining texts.
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::infra {

// The lines of `text` split at '\n', each without the '\r' right before its
// line feed; a final line feed opens no further line, and an empty text has
// none.
std::vector<std::string_view> split_lines_without_cr(std::string_view text);

// The same, but every '\n' opens a line: "a\n" gives "a" and "", and an empty
// text gives one empty line.
std::vector<std::string_view> split_every_line_without_cr(std::string_view text);

// `parts` with `separator` between each two.
std::string join_texts(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace ostrel::infra
