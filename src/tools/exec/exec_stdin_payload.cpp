/*
 * Turns the three write options into bytes to send, a valid "nothing to send", or a refusal.
 */
#include "tools/exec/exec_stdin_payload.hpp"

namespace ostrel::tools {

std::expected<std::optional<std::string>, std::string> build_exec_stdin_payload(
    const std::optional<std::string>& stdin_text, bool append_newline, bool close_stdin) {
  // Absent and empty text count the same; with append_newline either yields a lone "\n".
  std::string text = stdin_text.value_or("");
  if (append_newline) return text + '\n';
  if (!text.empty()) return text;
  if (close_stdin) return std::nullopt;
  return std::unexpected(
      std::string("EXEC_ARGS_INVALID: write requires non-empty stdin_text, append_newline=true, or close_stdin=true"));
}

}  // namespace ostrel::tools
