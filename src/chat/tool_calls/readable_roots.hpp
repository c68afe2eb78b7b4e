#pragma once
// The folders whose files a tool result may publish as readable handles: the
// session folder, the downloads cache, the session's mounted folders and its
// skill workspaces. Anything else a tool or an MCP server names (its own
// folder, the home folder, "/") stays unpublished.
#include <filesystem>
#include <optional>
#include <vector>

#include "runtime/session_state.hpp"

namespace ostrel::chat {

// Each root with symbolic links and ".." resolved, once per tool result rather
// than once per path it names; roots that are empty, relative or unresolvable
// are left out.
std::vector<std::filesystem::path> readable_result_roots(const runtime::ToolSessionState& state);

// Those roots, resolved the first time a path is checked against them: most
// tool results name no path. The state must not change before then.
class ReadableRoots {
 public:
  explicit ReadableRoots(const runtime::ToolSessionState& state) : state_(&state) {}
  const std::vector<std::filesystem::path>& resolved();

 private:
  const runtime::ToolSessionState* state_;
  std::optional<std::vector<std::filesystem::path>> roots_;
};

// The path with symbolic links and ".." resolved, when that equals one of the
// roots (as readable_result_roots gives them, already resolved) or lies below it, compared by whole components; none
// otherwise. Handles are published on this resolved path, so what was checked
// is what the handle opens.
std::optional<std::filesystem::path> resolve_within_readable_roots(const std::filesystem::path& path,
                                                                   const std::vector<std::filesystem::path>& roots);

}  // namespace ostrel::chat
