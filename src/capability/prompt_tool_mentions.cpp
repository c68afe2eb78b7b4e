/*
 * Removes prompt lines that mention given tools. The text is cut at line feeds and each line is
 * scanned for backticked spans, whose leading name is compared, case-sensitively, with the
 * caller's list. An empty list short-circuits both public functions, leaving the text unchanged.
 */
#include "capability/prompt_tool_mentions.hpp"

#include <algorithm>

namespace ostrel::capability {
namespace {

bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// The name a backticked span starts with: "skills" of "skills.load", "files" of "files[].source_ref".
std::string_view leading_name(std::string_view span) {
  std::size_t end = 0;
  while (end < span.size() && is_name_char(span[end])) ++end;
  // A name followed by anything but a member or index is no tool: `action="install"` yields
  // nothing. A span such as `[S#]` passes this test with length zero, which is why the caller also
  // checks for an empty name.
  if (end < span.size() && span[end] != '.' && span[end] != '[') return {};
  return span.substr(0, end);
}

}  // namespace

bool names_any_tool(std::string_view text, const std::vector<std::string>& tools) {
  if (tools.empty()) return false;
  for (std::size_t open = text.find('`'); open != std::string_view::npos;) {
    const std::size_t close = text.find('`', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view name = leading_name(text.substr(open + 1, close - open - 1));
    if (!name.empty() && std::ranges::find(tools, name) != tools.end()) return true;
    open = text.find('`', close + 1);
  }
  return false;
}

std::string without_lines_naming(std::string_view text, const std::vector<std::string>& tools) {
  if (tools.empty()) return std::string(text);
  std::string kept;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (!names_any_tool(line, tools)) {
      kept += line;
      if (!last) kept += '\n';
    }
    if (last) break;
    start = end + 1;
  }
  // When the last line was dropped, the feed before it is left over: "a\n`ask`" without ask
  // becomes "a\n" and is trimmed to "a".
  if (kept.ends_with('\n') && !text.ends_with('\n')) kept.pop_back();
  return kept;
}

}  // namespace ostrel::capability
