#pragma once
// What is done with one skill's pending resources before a step: required
// references and assets are loaded through the skills tool's own actions and
// written into the conversation as "skills" calls with their results; the
// rest is named in a recovery prompt for the model. The fingerprints of the
// handled set and of both parts go into the turn's seen set, so nothing is
// loaded or prompted twice in one turn.
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "runtime/session_state.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_resource_evidence.hpp"

namespace ostrel::skills {

struct AutoLoadedResourceReceipt {
  std::string resource_id;
  std::string kind;    // "reference" or "asset"
  std::string action;  // "read_resource" or "materialize_resource"
  bool success = false;

  bool operator==(const AutoLoadedResourceReceipt&) const = default;
};

struct SkillResourceAutoLoad {
  std::string skill_name;
  std::string fingerprint;  // of the whole pending set
  std::vector<AutoLoadedResourceReceipt> receipts;  // in load order
};

struct SkillResourceRecovery {
  std::string skill_name;
  std::string fingerprint;  // of the whole pending set
  std::vector<SkillResourceCandidate> candidates;  // those left to the model
  std::string prompt;
};

// At least one of the two is present.
struct SkillResourceReadinessPreparation {
  std::optional<SkillResourceAutoLoad> auto_load;
  std::optional<SkillResourceRecovery> recovery;
};

// The turn's memory: fingerprints of the pending sets already handled.
using SeenReadinessFingerprints = std::set<std::string>;

// Compact JSON of [skill, sorted resource ids]: the order of the candidates does not matter.
std::string recovery_fingerprint(std::string_view skill_name, const std::vector<SkillResourceCandidate>& candidates);
std::string build_recovery_prompt(std::string_view skill_name, const std::vector<SkillResourceCandidate>& candidates);
infra::Json error_receipt(std::string_view action, std::string_view resource_id, std::string_view error);
// "toolu_readiness_" and 8 hex digits of the SHA-256 of "skill|resource|action": the same in every turn.
std::string readiness_tool_use_id(std::string_view skill_name, std::string_view resource_id, std::string_view action);

// Appends a call and its result to `appended` for each automatic load. The
// only error is an action that has no automatic load; pairs appended before
// it stay.
std::expected<SkillResourceReadinessPreparation, std::string> act_on_pending_skill_resources(
    std::string_view skill_name, const std::vector<SkillResourceCandidate>& pending, const SkillManager& skills,
    runtime::SessionState& session, std::vector<llm::AnthropicMessage>& appended,
    SeenReadinessFingerprints& seen);

}  // namespace ostrel::skills
