#pragma once
// The extended scope's sweep of the shared workspace environments in
// runtime/shared-envs/workspace.
#include <expected>
#include <string>

#include "infra/clock.hpp"
#include "runtime/runtime_janitor/runtime_janitor.hpp"

namespace ostrel::runtime {

std::expected<SweepCount, std::string> sweep_shared_workspace_envs(infra::SystemTime now, const JanitorPaths& paths);

}  // namespace ostrel::runtime
