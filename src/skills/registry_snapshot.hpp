#pragma once
// The registry snapshot of one request: everything the registry pack shows
// of the session's skills, folders and handles, plus what other packs take
// of it (skill resource states, the artifact registry) and the texts of the
// resources read in the request. Built anew for each step and for the turn's
// budget estimate, from the session and the conversation; never fails, and
// reads the session without changing it.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "context_packs/progress_pack_snapshots.hpp"
#include "llm/conversation.hpp"
#include "runtime/session_state.hpp"
#include "skills/registry_artifacts.hpp"
#include "skills/registry_pack.hpp"

namespace ostrel::skills {

struct RegistrySnapshot {
  std::string mode = "registry_v1";
  std::vector<SkillActivationSnapshot> skill_graph;
  std::vector<LoadedSkillRecordSnapshot> loaded_skill_records;
  std::vector<TurnSkillSelectionEntrySnapshot> turn_skill_selection;  // score descending, then name
  StepSkillProjectionSnapshot step_skill_projection;
  std::vector<context_packs::SkillResourceStateSnapshot> skill_resource_states;
  ContextPolicySnapshot context_policy;
  std::vector<WorkingFolderSnapshot> working_folders;  // by mount id
  std::vector<HandleRootSnapshot> handle_roots;        // by handle
  ArtifactRegistrySnapshot artifact_registry;
  std::vector<SkillContentSnapshot> skill_content_registry;
  std::optional<std::string> current_epoch_id;

  // The pack: the selection by name; resource states, artifacts and resource
  // texts stay behind.
  RegistryPayload payload() const;
};

// `omit_paths` leaves every filesystem path out (folder roots, handle and
// artifact paths). The resources read are those of the request's successful
// skills-tool reads.
RegistrySnapshot build_registry_snapshot_for_request(const runtime::SessionState& session, bool omit_paths,
                                                     const std::vector<llm::AnthropicMessage>& messages,
                                                     std::string_view request_id);
// The same with the read resources and the turn's skill selection given;
// those the session records as read with the current hash are added for
// every selected skill.
RegistrySnapshot build_registry_snapshot_with_projection_and_resource_contexts(
    const runtime::SessionState& session, bool omit_paths, const std::set<std::string>& read_resource_ids,
    std::vector<TurnSkillSelectionEntrySnapshot> turn_skill_selection);

// The pack's size for the turn's context budget, in tokens of 4 characters.
struct RegistryBudgetEstimate {
  std::uint64_t total_tokens = 0;
  std::uint64_t registry_tokens = 0;   // the pack without its skill documents
  std::uint64_t skill_doc_tokens = 0;  // the skill documents it carries
  std::uint64_t resource_tokens = 0;   // the texts of the resources read

  bool operator==(const RegistryBudgetEstimate&) const = default;
};

RegistryBudgetEstimate estimate_registry_budget_for_request(const runtime::SessionState& session, bool omit_paths,
                                                            const std::vector<llm::AnthropicMessage>& messages,
                                                            std::string_view request_id);

}  // namespace ostrel::skills
