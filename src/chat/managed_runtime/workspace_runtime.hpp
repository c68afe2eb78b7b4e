#pragma once
// What the managed Python runtime tells the turn about a workspace before it
// arrives: nothing, so the system prompt shows the runtime as not ready.
#include <filesystem>
#include <optional>
#include <string>

namespace ostrel::chat {

struct WorkspaceRuntimeStatus {
  bool bootstrap_ready = false;
  bool managed_python_installed = false;
  bool workspace_env_ready = false;
  std::optional<std::string> workspace_env_error;
};

std::optional<WorkspaceRuntimeStatus> workspace_status(const std::filesystem::path& workspace);

}  // namespace ostrel::chat
