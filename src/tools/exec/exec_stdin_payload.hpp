#pragma once
// The bytes a write to a background process's stdin sends, checked before the
// pipe is touched. Pure; never touches the process.
#include <expected>
#include <optional>
#include <string>

namespace ostrel::tools {

// The text, followed by one line feed when `append_newline` is set. Gives none
// (nothing to send) when the text is empty and only `close_stdin` is set;
// refuses arguments that would neither send nor close anything.
std::expected<std::optional<std::string>, std::string> build_exec_stdin_payload(
    const std::optional<std::string>& stdin_text, bool append_newline, bool close_stdin);

}  // namespace ostrel::tools
