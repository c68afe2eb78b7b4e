#pragma once
// What the interface may see of an "mcp" tool call's arguments: an install
// request's bearer token, header values and environment values are replaced
// by "[REDACTED]", and its URL is shown as scheme and host only.
#include "infra/text/json.hpp"

namespace ostrel::chat {

inline constexpr const char* redacted_value = "[REDACTED]";

// A copy of the arguments; the install request is the arguments themselves or
// their "server" / "install" object.
infra::Json redact_mcp_install_payload(const infra::Json& arguments);

}  // namespace ostrel::chat
