#pragma once
// The approval cards of a skill's Python runtime changes (syncing its
// dependencies into the shared system Python, or into the current session
// runtime) and the summary of a bare runtime block shown with them. A whole
// manifest is summarised by skills::skill_manifest_runtime_summary. None of
// them fails.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::chat {

// The runtime tool's ten proposal keys, for syncing the skill's dependencies
// into the shared system Python ("Sync skill '{}' dependencies into Ostrel
// system Python {}").
infra::Json build_skill_system_python_runtime_proposal(std::string_view skill_name, std::string_view python_version,
                                                       const std::vector<std::string>& dependencies,
                                                       const std::filesystem::path& state_root);

// The same keys for syncing them into the current session runtime ("Sync {n}
// Python dependency(s) for skill '{}' ..." or, without dependencies, "Prepare
// the current session runtime for skill '{}' using managed Python {}").
infra::Json build_workspace_skill_runtime_sync_proposal(std::string_view skill_name, std::string_view python_version,
                                                        const std::vector<std::string>& dependencies);

// {"runtime": {"python_version" (trimmed, null when absent or blank),
// "dependencies", "isolated_env"}}.
infra::Json skill_runtime_block_summary(const std::optional<std::string>& python_version,
                                        const std::vector<std::string>& dependencies, bool isolated_env);

}  // namespace ostrel::chat
