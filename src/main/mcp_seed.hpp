#pragma once
// First-start seeding of the user's MCP server list from a prepared copy.
#include <expected>
#include <filesystem>
#include <string>

namespace ostrel::main {

// Copies a prepared "servers.json" byte for byte (with its permission bits) to
// "<mcp_dir>/.state/servers.json" when nothing exists there yet. The copy
// beside the source tree (development) is preferred to the packaged one in the
// resource folder. An existing list is never touched. Fails only when the
// folder cannot be created or the copy fails.
std::expected<void, std::string> seed_mcp_state_if_missing(const std::filesystem::path& mcp_dir);

}  // namespace ostrel::main
