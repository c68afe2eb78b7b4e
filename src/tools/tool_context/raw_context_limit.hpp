#pragma once
// How many characters of a raw tool result the full envelope carries inline:
// TOOL_RESULT_RAW_CONTEXT_MAX_CHARS of the process environment (the remote
// override does not apply), read once per process at first use.
#include <cstddef>
#include <optional>
#include <string_view>

namespace ostrel::tools {

inline constexpr std::string_view tool_result_raw_context_max_chars_setting = "TOOL_RESULT_RAW_CONTEXT_MAX_CHARS";
inline constexpr std::size_t default_tool_result_raw_context_max_chars = 32000;
inline constexpr std::size_t min_tool_result_raw_context_max_chars = 1200;

// Trimmed, then decimal digits with an optional leading "+". Unset, blank,
// malformed, overflowing or below the minimum gives the default (not the
// minimum); a bad value is never reported.
std::size_t parse_tool_result_raw_context_max_chars(std::optional<std::string_view> text);

// The setting as first read; later changes of the environment are not seen.
// Concurrent first calls compute it once.
std::size_t tool_result_raw_context_max_chars();

}  // namespace ostrel::tools
