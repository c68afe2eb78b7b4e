#pragma once
// Small text helpers shared across areas. Lengths count characters (Unicode
// scalar values), never bytes. Pure functions, safe on any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel::infra {

// The first `max_chars` characters followed by "..." when `text` is longer,
// else `text` unchanged.
std::string truncate_chars(std::string_view text, std::size_t max_chars);

// At most `max_chars` characters that keep both ends of a longer `text`: its
// first third and its last characters around a "\n...\n" line, so a child's
// error output keeps the line that names the cause (a traceback's last one).
// `text` unchanged when it fits.
std::string truncate_chars_keeping_end(std::string_view text, std::size_t max_chars);

// A file or folder name segment of ASCII letters, digits, "-" and "_": every
// other character becomes one "_", "_" is trimmed from both ends, and an empty
// result becomes `empty_name`.
std::string sanitize_path_segment(std::string_view text, std::string_view empty_name = "item");

// Inserts the missing space after the hash marks of Markdown headings such as
// "##Results", outside code fences; every other byte is kept as it is.
std::string normalize_compact_atx_headings(std::string_view text);

}  // namespace ostrel::infra
