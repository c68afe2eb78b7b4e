#pragma once
// Where the MCP tests find node, the npm-installed servers and the scripted doubles.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <chrono>
#include <thread>

#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {

inline std::filesystem::path mcp_servers_dir() {
  return source_dir() / "tests" / "mcp" / "servers";
}

inline std::filesystem::path mcp_server_bin(std::string_view name) {
  return mcp_servers_dir() / "node_modules" / ".bin" / std::string(name);
}

inline std::filesystem::path mcp_double_script() { return mcp_servers_dir() / "doubles" / "scripted_server.js"; }

// The node program on PATH, or nothing.
inline std::optional<std::filesystem::path> node_program() {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    auto colon = rest.find(':');
    std::filesystem::path candidate = std::filesystem::path(std::string(rest.substr(0, colon))) / "node";
    std::error_code ec;
    if (candidate.is_absolute() && std::filesystem::is_regular_file(candidate, ec)) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// The start-up MCP probes write the server list in the background; an app
// started with OSTREL_LOG_PROFILE=debug logs this line once they are stored.
inline constexpr const char* mcp_startup_probes_stored = "[mcp-bootstrap] start-up probes stored";

// Waits (at most a minute) until the app's log under `user_data_root` shows
// the start-up probes stored; false when it never does.
inline bool wait_for_mcp_startup_probes(const std::filesystem::path& user_data_root) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (read_text(user_data_root / "app.log").find(mcp_startup_probes_stored) == std::string::npos) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace ostrel::test

// Skips the test when node is not installed (the only reason to skip).
#define OSTREL_REQUIRE_NODE()                                                               \
  do {                                                                                      \
    if (!::ostrel::test::node_program()) GTEST_SKIP() << "node is not installed (scripts/setup installs it)"; \
  } while (0)
