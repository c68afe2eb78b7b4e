#pragma once
// What the interface may see of an "mcp" tool call's arguments: an install
// call's bearer token and its header and environment values become
// "[redacted]", and its URL loses query, fragment and user information.
#include <string>

#include "infra/text/json.hpp"

namespace ostrel::mcp {

inline constexpr const char* redacted_value = "[redacted]";

// The URL without query, fragment, user name and password. A text the URL
// parser refuses is kept, unless it may hold credentials.
std::string summarize_mcp_url(const std::string& url);

// Every value of an object becomes "[redacted]"; keys stay, other values are
// left alone.
void redact_string_map_values(infra::Json& value);

// A copy of the arguments. Only an object whose trimmed "action" is "install"
// (in any letter case) changes, and only its top-level "url", "bearer_token",
// "headers", "env" and "args" (secret options and credential texts).
infra::Json redact_mcp_install_payload(const infra::Json& arguments);

}  // namespace ostrel::mcp
