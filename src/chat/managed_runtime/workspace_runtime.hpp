#pragma once
// What the managed Python runtime tells the turn about a workspace before it
// arrives: nothing, so the system prompt shows no runtime status.
#include <filesystem>
#include <optional>
#include <string>

namespace ostrel::chat {

struct WorkspaceRuntimeStatus {
  std::string state;
};

std::optional<WorkspaceRuntimeStatus> workspace_status(const std::filesystem::path& workspace);

}  // namespace ostrel::chat
