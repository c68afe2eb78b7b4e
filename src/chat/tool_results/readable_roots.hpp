#pragma once
// The folders whose files a tool result may publish as readable handles: the
// session folder, the downloads cache, the session's mounted folders and its
// skill workspaces. Anything else a tool or an MCP server names (its own
// folder, the home folder, "/") stays unpublished.
#include <filesystem>
#include <vector>

#include "runtime/session_state.hpp"

namespace ostrel::chat {

std::vector<std::filesystem::path> readable_result_roots(const runtime::SessionState& state);

// True when the path, with symbolic links and ".." resolved, equals one of the
// roots (also resolved) or lies below it, compared by whole components.
bool path_lies_within_readable_roots(const std::filesystem::path& path,
                                     const std::vector<std::filesystem::path>& roots);

}  // namespace ostrel::chat
