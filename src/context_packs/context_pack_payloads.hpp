#pragma once
// The progress payload of the step context packs before it arrives. The
// least progress pack (only when asked to inject) carries its emphasis, the
// mission objective, the request's recovery references
// (as recent tool recovery under a recovery emphasis, else as key
// references) and the registry's skills and folders as resources.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "llm/mission/mission_view.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::context_packs {

struct ProgressPayload {
  std::string mode = "progress_v1";
  std::string emphasis;  // "tool_recovery" or "task_continuity"
  std::optional<std::string> mission;
  std::vector<std::string> next_actions;
  std::vector<std::string> blockers;
  std::vector<std::string> recent_tool_recovery;
  std::vector<std::string> task_breadcrumbs;
  std::vector<std::string> key_refs;
  std::vector<std::string> resources;
  std::vector<std::string> recovery_artifacts;
  bool settled = false;
};
infra::Json progress_payload_json(const ProgressPayload& payload);

struct ProgressPayloadInput {
  const runtime::SessionState& session;
  bool should_inject = false;
  bool tool_recovery_emphasis = false;
  std::string_view request_id;
  std::uint64_t context_window = 0;
  std::uint64_t user_message_count = 0;
  const std::vector<std::string>& recovery_refs;
  bool compact = false;
  const std::optional<llm::MissionView>& mission;
  const std::vector<std::string>& registry_skills;
  const std::vector<std::string>& registry_folders;
};
std::optional<ProgressPayload> build_progress_payload(const ProgressPayloadInput& input);

}  // namespace ostrel::context_packs
