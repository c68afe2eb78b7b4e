#include "chat/managed_runtime/workspace_runtime.hpp"

namespace ostrel::chat {

std::optional<WorkspaceRuntimeStatus> workspace_status(const std::filesystem::path&) { return std::nullopt; }

}  // namespace ostrel::chat
