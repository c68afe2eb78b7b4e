#pragma once
// The skill and resource registry a step shows the model, before the
// capability registry arrives: the session's loaded skills (the active one
// named) and the labels of its mounted folders.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::skills {

struct RegistryPayload {
  std::vector<std::string> loaded_skills;
  std::optional<std::string> active_skill;
  std::vector<std::string> mounted_folders;
};

// {"schema_version": "registry_v1", ...}; an absent active skill is left out.
infra::Json registry_payload_json(const RegistryPayload& payload);

struct RegistrySnapshot {
  std::vector<std::string> loaded_skills;
  std::optional<std::string> active_skill;
  std::vector<std::string> mounted_folders;

  RegistryPayload payload() const;
};

RegistrySnapshot build_registry_snapshot_for_request(const runtime::SessionState& session, bool include_loaded,
                                                     const std::vector<llm::AnthropicMessage>& messages,
                                                     std::string_view request_id);

}  // namespace ostrel::skills
