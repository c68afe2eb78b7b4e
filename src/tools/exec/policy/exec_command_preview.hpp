#pragma once
// The one-line preview of a command and its arguments that approvals, logs and
// tool-call digests show. Pure; never fails.
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::tools {

// Each token trimmed; an empty one as "", one made only of ASCII letters,
// digits and - . / : = _ as it is, any other in double quotes with backslash
// escapes. Tokens joined by single spaces, the line cut to 240 characters.
std::string render_exec_command_preview(std::string_view command, const std::vector<std::string>& args);

}  // namespace ostrel::tools
