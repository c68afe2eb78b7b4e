#pragma once
// Server names and tool aliases. A server name is 2 to 64 characters of
// "^[a-z0-9][a-z0-9_-]{1,63}$"; every tool reaches the model as
// "mcp_<server segment>__<tool segment>".
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace ostrel::mcp {

inline constexpr std::string_view invalid_server_name_error =
    "INVALID_MCP_SERVER_NAME: use lowercase letters, numbers, '-' or '_'";

// True when `name` matches the server-name pattern exactly.
bool is_valid_server_name(std::string_view name);

// Trimmed (Unicode white space), ASCII letters lower-cased, then checked;
// nothing is cut or replaced.
std::expected<std::string, std::string> normalize_server_name(std::string_view raw);

// A registry name from the name a server reports about itself ("GitHub MCP
// Server" -> "github"), or none when no valid name remains.
std::optional<std::string> normalize_raw_server_info_name(std::string_view reported);

// Lower-case letters and digits; every run of other characters leaves one
// separator; no separator first or last; `fallback` when nothing remains.
std::string sanitize_alias_segment(std::string_view raw, std::string_view fallback);

// "mcp_<server>__<tool>", with "__2", "__3", ... when taken; added to `taken`.
std::string allocate_tool_alias(std::string_view server_name, std::string_view tool_name,
                                std::set<std::string, std::less<>>& taken);

}  // namespace ostrel::mcp
