#pragma once
// How many characters of stdout and stderr exec results show inline.
#include <cstdint>
#include <optional>
#include <string_view>

namespace ostrel::tools {

inline constexpr std::uint64_t kDefaultExecStdioInlineMaxChars = 8000;

// A decimal count with at most one leading "+" (blanks around it ignored);
// anything else, an overflow or 0 gives the default.
std::uint64_t parse_exec_stdio_inline_max_chars(std::optional<std::string_view> value);

// OSTREL_EXEC_STDIO_INLINE_MAX_CHARS, read once per process.
std::uint64_t exec_stdio_inline_max_chars();

}  // namespace ostrel::tools
