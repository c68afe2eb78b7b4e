#pragma once
// Whether a stdio server's command is a shell or an interpreter handed code
// on its command line ("sh -c ...", "python3 -c ...", "node -e ...", also
// behind "env", "nice" and their kin). Such a server runs whatever the text
// says at every start, so its install is put to the person in every mode.
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::mcp {

bool stdio_command_runs_inline_code(std::string_view command, const std::vector<std::string>& args);

}  // namespace ostrel::mcp
