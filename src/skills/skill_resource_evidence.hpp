#pragma once
// What the messages of the current request say about a loaded skill's
// resources: how strongly the request is about the skill, which resources
// with a use policy apply to it, and which of them a successful skills call
// already read or copied. Pure functions of their arguments; each scans the
// messages it is given.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "skills/skill_resource_snapshot.hpp"

namespace ostrel::skills {

enum class SkillResourceRequirement { required, conditional, alternative };

struct SkillResourceCandidate {
  std::string resource_id;
  std::string kind;  // "reference" or "asset"
  std::string relative_path;
  std::string content_sha256;
  std::string action;  // "read_resource" or "materialize_resource"
  SkillResourceRequirement requirement = SkillResourceRequirement::required;
  std::vector<std::string> enforce_before;
  std::vector<std::string> activation_terms;

  bool operator==(const SkillResourceCandidate&) const = default;
};

struct SkillResourceUse {
  std::string resource_id;
  std::string action;

  bool operator==(const SkillResourceUse&) const = default;
};

using Messages = std::span<const llm::AnthropicMessage>;
// Tool-use id to its block, any role; a later block of the same id wins.
using ToolUseIndex = std::map<std::string, const llm::ToolUseBlock*>;
// Pairs of resource id and action.
using SatisfiedResourceUses = std::set<std::pair<std::string, std::string>>;

inline constexpr std::string_view kInternalRecoveryPrefix = "Internal runtime recovery:";

// A text block of a "user" message that is not an injected recovery text.
bool is_genuine_user_text(const llm::AnthropicMessage& message, const llm::TextBlock& block);

std::optional<SkillResourceCandidate> candidate_for_resource_snapshot(const SkillResourceSnapshot& resource);

// 300 when the user text names the skill ("-" read as "_", ASCII letters lowered).
std::uint32_t explicit_skill_text_evidence_score(Messages messages, std::string_view skill_name);
// 1000 per "resource_id" of the skill, 600 per "name" and per "skill" equal to
// it, over the inputs of "skills" calls and their results (and a result's
// "raw_payload").
std::uint32_t skill_tool_evidence_score(Messages messages, std::string_view skill_name);

bool candidate_activation_terms_match(const std::vector<std::string>& terms, std::string_view lowered_text);
// The texts of a tool input an activation term may occur in, one per line.
void append_activation_input_text(std::string& out, const infra::Json& value);
bool candidate_is_active_for_messages(const SkillResourceCandidate& candidate, Messages messages);

ToolUseIndex tool_uses_by_id(Messages messages);

std::optional<std::string> normalize_resource_path(std::string_view path);
std::optional<std::string> normalize_reference_path(std::string_view path);
std::optional<std::string> normalize_asset_path(std::string_view path);

std::optional<SkillResourceUse> skill_resource_use_from_action_resource_id(std::string_view action,
                                                                           std::string_view resource_id,
                                                                           std::string_view skill_name);
std::optional<SkillResourceUse> skill_resource_use_for_tool_use(std::string_view tool_name, const infra::Json& input,
                                                                std::string_view skill_name);
std::optional<SkillResourceUse> skill_resource_use_for_tool_result_content(const infra::Json& content,
                                                                           std::string_view skill_name);

SatisfiedResourceUses satisfied_resource_uses(Messages messages, std::string_view skill_name,
                                              const std::set<std::string>& active_resource_ids,
                                              const ToolUseIndex& tool_uses);
bool candidate_is_satisfied(const SkillResourceCandidate& candidate, const SatisfiedResourceUses& satisfied);

}  // namespace ostrel::skills
