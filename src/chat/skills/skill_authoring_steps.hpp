#pragma once
// The steps a skills create and update share around the write of the skill
// folder: the approval wrapped in its phase events, the provenance of the
// Python scripts the write touched, and the result's warning list.
#include <expected>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "chat/skills/skill_mutation_phase_tracker.hpp"
#include "chat/skills/skill_mutation_policy.hpp"
#include "chat/skills/skill_mutation_request.hpp"
#include "chat/skills/skill_mutation_results.hpp"
#include "chat/skills/skill_runtime_sync.hpp"
#include "chat/skills/skills_tool.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_mutation_file.hpp"

namespace ostrel::chat {

// Trimmed and with slashes, "scripts/..." (sub-folders too) ending in ".py"
// in any letter case.
bool is_skill_scripts_python_path(std::string_view path);

// The caller's and the registry's warnings in one list, byte order, no repeats.
std::vector<std::string> collect_skill_mutation_warnings(const std::vector<std::string>& input_warnings,
                                                         const std::vector<std::string>& mutation_warnings);

// Appends a non-blank warning to the result's "warnings" array (made when it
// is missing or not an array) unless it holds the same text already.
void append_skill_mutation_warning(infra::Json& result, std::string warning);

// Records every written Python script under scripts/ in the session's script
// provenance and drops the records of removed ones, then saves the session
// runtime state when anything changed. A script whose text the request
// imported (`imported_paths`: a session file or folder the model pointed at)
// is recorded as of untrusted origin, so running it asks first; text the
// model wrote itself is agent-authored.
std::expected<void, std::string> sync_skill_script_provenance(runtime::SessionState& session,
                                                              const std::filesystem::path& skill_dir,
                                                              const std::vector<std::string>& changed_paths,
                                                              const std::vector<std::string>& removed_paths,
                                                              runtime::SessionScriptProvenanceKind kind,
                                                              const std::set<std::string>& imported_paths = {});

struct SkillMutationAuthorization {
  ChatApp& app;
  ChatManager& manager;
  std::string_view request_id;
  std::string_view tool_call_id;
  std::string_view action;
  const SkillMutationApproval& approval;
};

// "awaiting_approval" executing, the question, then its completion with the
// answer; a gate error is returned with no further event.
std::expected<bool, std::string> authorize_with_phase_tracking(const SkillMutationAuthorization& request,
                                                               SkillMutationPhaseTracker& tracker);

// What the registry wrote, whichever way the skill came to be.
struct WrittenSkill {
  skills::SkillInfo skill;
  skills::SkillMutationResult result;
  std::optional<std::string> forked_from;  // a fork's official skill
};

// A create's or update's phase tracker: the call's ids and attempt, the draft's keys.
SkillMutationPhaseTracker draft_mutation_phase_tracker(const SkillsToolCall& call, ChatApp& app, std::string action,
                                                       std::string source_mode, std::string skill,
                                                       const SkillMutationDraftArtifact& draft);

// A fork of an official skill created or changed with its progress.
std::expected<WrittenSkill, std::string> write_official_fork(const skills::SkillManager& skills,
                                                             std::string_view official_name, std::string_view fork_name,
                                                             const skills::SkillMutationRequest& mutation,
                                                             const std::vector<std::string>& change_scope,
                                                             const skills::SkillMutationProgress& progress);

// The provenance of the scripts a create or update wrote, as a user skill's:
// those whose text the request imported are of untrusted origin.
std::expected<void, std::string> sync_written_skill_script_provenance(runtime::SessionState& session,
                                                                      const WrittenSkill& written,
                                                                      const BuiltSkillMutationRequest& request);

// The keys a create and an update result share: "action", the asset folder
// and its hint, "change_scope", the changed and removed paths,
// "effective_skill", "forked", "forked_from", "path", "skill",
// "skill_manifest" (the runtime summary, null without a manifest), "source",
// "status", "success", "validation" and "warnings".
infra::Json skill_mutation_base_result(std::string_view action, const WrittenSkill& written,
                                       const std::vector<std::string>& change_scope,
                                       std::vector<std::string> warnings);

// The runtime sync of the written skill as the "runtime_sync" phase: null
// when there was nothing to sync (the phase says "not_required"), the sync
// record, or on a failure its failed payload, with the failure also added
// to the result's warnings; the change itself stands either way.
infra::Json run_runtime_sync_phase(const SkillRuntimeSyncInputs& inputs, SkillMutationPhaseTracker& tracker,
                                   infra::Json& result);

}  // namespace ostrel::chat
