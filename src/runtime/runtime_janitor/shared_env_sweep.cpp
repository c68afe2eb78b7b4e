#include "runtime/runtime_janitor/shared_env_sweep.hpp"

namespace ostrel::runtime {

// Nothing in this build creates shared workspace environments; none are swept yet.
std::expected<SweepCount, std::string> sweep_shared_workspace_envs(infra::SystemTime, const JanitorPaths&) {
  return SweepCount{};
}

}  // namespace ostrel::runtime
