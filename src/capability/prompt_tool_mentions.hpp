#pragma once
// Which prompt lines send the model to a tool. The fixed prompt texts name a
// tool in backticks, alone or with a member (`skills`, `skills.load`,
// `files[].source_ref`); a line that names a tool the turn does not offer is
// left out, so the prompt never routes the model to a tool it cannot call.
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::capability {

// The built-in tools the fixed prompt texts name, built or not: a rule about a
// tool comes back by itself once the tool registers.
inline constexpr std::string_view prompt_named_builtin_tools[] = {
    "ask", "exec", "files", "images", "mcp", "office", "python", "report",
    "runtime", "scheduler", "skills", "stat", "user", "web_fetch"};

// True when a backticked name in `text` is one of `tools` or one of their members.
bool names_any_tool(std::string_view text, const std::vector<std::string>& tools);

// `text` without the lines that name any of `tools`; line feeds kept as they were.
std::string without_lines_naming(std::string_view text, const std::vector<std::string>& tools);

}  // namespace ostrel::capability
