#pragma once
// UTF-8 text measured in characters (Unicode scalar values), never bytes.
// Invalid byte sequences count as one character each and are kept as they are.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::infra {

// Byte length of the character that starts at text[pos] (1 for an invalid byte).
std::size_t utf8_char_length(std::string_view text, std::size_t pos);

// The number of characters of `text`.
std::size_t utf8_char_count(std::string_view text);

// Appends the UTF-8 form of a code point (no check that it is a valid scalar).
void append_utf8(std::string& out, char32_t c);

// The first `max_chars` characters of `text`; never cuts inside a character.
std::string_view utf8_prefix(std::string_view text, std::size_t max_chars);

// The last `max_chars` characters of `text`, or all of it; never cuts inside a character.
std::string_view utf8_suffix(std::string_view text, std::size_t max_chars);

// Replaces every invalid byte sequence with U+FFFD.
std::string utf8_sanitize(std::string_view text);

// Decodes `text` as a lossy UTF-8 decoder does: each invalid sequence (the
// longest prefix that could have begun a character, or one stray byte)
// becomes one U+FFFD, so a character cut off at the end is one U+FFFD.
std::string utf8_decode_lossy(std::string_view text);

// Whether `text` is UTF-8 throughout.
bool is_valid_utf8(std::string_view text);

// A path as UTF-8 text, invalid bytes as U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The character that starts at text[pos]; U+FFFD for an invalid byte.
char32_t utf8_code_point_at(std::string_view text, std::size_t pos);

// The first fault of a strict UTF-8 decode: the valid bytes before it, and the
// length of the invalid sequence (none when the text ends inside a sequence
// that could still have been completed).
struct Utf8Fault {
  std::size_t valid_up_to = 0;
  std::optional<std::size_t> invalid_length;
};

// None when the whole text is valid UTF-8 (no surrogates, no overlong forms).
std::optional<Utf8Fault> first_utf8_fault(std::string_view text);

// "invalid utf-8 sequence of {n} bytes from index {i}" or
// "incomplete utf-8 byte sequence from index {i}".
std::string describe_utf8_fault(const Utf8Fault& fault);

// Unicode White_Space (ASCII blanks, NEL, NBSP, the U+2000 spaces, line and
// paragraph separators, ideographic space, ...).
bool is_unicode_whitespace(char32_t c);

// True when `text` holds nothing but Unicode white space (or nothing).
bool is_all_whitespace(std::string_view text);

// `text` without leading / trailing / surrounding Unicode white space.
std::string_view trim_whitespace_start(std::string_view text);
std::string_view trim_whitespace_end(std::string_view text);
std::string_view trim_whitespace(std::string_view text);

// The length in bytes of the run of characters other than white space that
// starts `text`: "a.png \"t\"" gives 5.
std::size_t leading_non_whitespace_length(std::string_view text);

}  // namespace ostrel::infra
