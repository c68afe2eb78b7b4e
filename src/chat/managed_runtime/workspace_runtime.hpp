#pragma once
// What the managed Python runtime tells the turn about a workspace; the
// capability snapshot shows the runtime as not ready without it.
#include <optional>
#include <string>

namespace ostrel::chat {

struct WorkspaceRuntimeStatus {
  bool bootstrap_ready = false;
  bool managed_python_installed = false;
  bool workspace_env_ready = false;
  std::optional<std::string> workspace_env_error;
};

}  // namespace ostrel::chat
