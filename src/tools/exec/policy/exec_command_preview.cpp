/*
 * Joins a command and its arguments into one readable line, quoting a token only when it holds a
 * character outside a small plain set. Tokens are trimmed first and the line is cut to a limit, so
 * the result is for display and cannot stand in for the real arguments.
 */
#include "tools/exec/policy/exec_command_preview.hpp"

#include <fmt/format.h>

#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {
namespace {

constexpr std::size_t preview_max_chars = 240;

bool is_plain_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == ':' || c == '=' || c == '_';
}

void append_quoted(std::string& out, std::string_view token) {
  out += '"';
  for (char c : token) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        else
          out += c;
    }
  }
  out += '"';
}

void append_token(std::string& out, std::string_view raw) {
  auto token = infra::trim_whitespace(raw);
  if (!out.empty()) out += ' ';
  // Without the pair of quotes an empty or blank argument would vanish from the line.
  if (token.empty()) {
    out += "\"\"";
    return;
  }
  bool plain = true;
  for (char c : token) plain = plain && is_plain_token_char(c);
  if (plain)
    out += token;
  else
    append_quoted(out, token);
}

}  // namespace

std::string render_exec_command_preview(std::string_view command, const std::vector<std::string>& args) {
  std::string line;
  append_token(line, command);
  for (const auto& arg : args) append_token(line, arg);
  return infra::truncate_chars(line, preview_max_chars);
}

}  // namespace ostrel::tools
