#pragma once
// What the user is asked before the skills tool changes a skill: a
// one-line question and a proposal record (summary, source, risk, the paths
// written and removed, the manifest's runtime, the rollback hint), put to
// the approval gate under a key of its own per call. The builders are pure.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "skills/skill_creation.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_mutation_file.hpp"
#include "skills/skill_package.hpp"

namespace ostrel::chat {

struct ChatApp;
class ChatManager;

struct SkillMutationApproval {
  std::string question;
  infra::Json proposal;
};

// SKILL.md, skill.manifest.json, then each patch path trimmed, without repeats.
std::vector<std::string> planned_skill_write_paths(const skills::SkillMutationRequest& request);

struct SkillMutationProposalInputs {
  std::string_view action;
  std::string summary;
  std::string_view skill;
  std::string_view source;  // "user" or "official"
  std::optional<std::filesystem::path> workspace_path;
  const skills::SkillManifestDocument* manifest = nullptr;
  std::vector<std::string> change_scope;
  std::vector<std::string> changed_paths;
  std::vector<std::string> remove_paths;
  std::optional<std::string> reason;
  std::string_view risk_level;  // "low" or "medium"
  std::string_view rollback;
};

infra::Json build_skill_mutation_proposal(const SkillMutationProposalInputs& inputs);

struct SkillMutationApprovalInputs {
  std::string_view action;
  std::string_view name;
  std::optional<skills::SkillTemplate> skill_template;
  const skills::SkillInfo* existing = nullptr;
  std::optional<std::string> from_official;
  std::optional<std::string> fork_name;
  std::vector<std::string> change_scope;
  const skills::SkillMutationRequest* request = nullptr;  // none: an empty request
  std::optional<std::string> reason;
};

SkillMutationApproval build_skill_mutation_approval(const skills::SkillManager& skills,
                                                    const SkillMutationApprovalInputs& inputs);

SkillMutationApproval build_skill_package_install_approval(const skills::SkillManager& skills,
                                                           const skills::SkillPackagePreview& preview,
                                                           bool replace_existing,
                                                           const std::filesystem::path& source_path,
                                                           bool source_is_package, infra::Json preview_payload);

// Asks the gate under "{tool call id}::skills::{action}", without a remember
// option: true approved, false declined, or the gate's error text.
std::expected<bool, std::string> authorize_skill_mutation(ChatApp& app, ChatManager& manager,
                                                          std::string_view request_id, std::string_view tool_call_id,
                                                          std::string_view action,
                                                          const SkillMutationApproval& approval);

}  // namespace ostrel::chat
