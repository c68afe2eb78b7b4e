#pragma once
// Digest of a call of the exec tool: a listing of background processes, or a
// run (start, poll, write, stop, ...) with its command, status, timing and
// short output previews. Pure; never fails.
#include <optional>
#include <string>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// The command preview of a value with a "command" (an exec result, a listed
// process, a skill script run) and its "args" strings; none without a command.
std::optional<std::string> exec_command_preview_from_value(const infra::Json& value);

infra::Json build_exec_digest(const infra::Json& input, const infra::Json& result);

}  // namespace ostrel::tools
