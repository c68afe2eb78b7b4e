/*
 * Reads the inline character limit from the environment, falling back to the default instead of
 * reporting an error.
 */
#include "tools/exec/exec_stdio_limit.hpp"

#include <charconv>
#include <string>

#include "infra/config/environment.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {

std::uint64_t parse_exec_stdio_inline_max_chars(std::optional<std::string_view> value) {
  if (!value) return kDefaultExecStdioInlineMaxChars;
  std::string_view text = infra::trim_whitespace(*value);
  // std::from_chars takes no plus sign; "++5" still fails, as one "+" remains.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return kDefaultExecStdioInlineMaxChars;
  std::uint64_t parsed = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // The end check refuses trailing text: "12k" parses as 12 but stops early.
  if (error != std::errc() || end != text.data() + text.size() || parsed == 0) {
    return kDefaultExecStdioInlineMaxChars;
  }
  return parsed;
}

std::uint64_t exec_stdio_inline_max_chars() {
  // Initialized on first call, so later environment changes have no effect.
  static const std::uint64_t limit = [] {
    auto value = infra::environment_value("OSTREL_EXEC_STDIO_INLINE_MAX_CHARS");
    return parse_exec_stdio_inline_max_chars(value ? std::optional<std::string_view>(*value) : std::nullopt);
  }();
  return limit;
}

}  // namespace ostrel::tools
