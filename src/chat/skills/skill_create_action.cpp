/*
 * Carries out a skill create once its request is built, as a from-scratch write or as a fork of an
 * official skill. Control runs in a fixed order: refusals, approval, the registry write, then the
 * follow-up work on the written skill. One phase tracker is passed through nearly all of it, and
 * one JSON result is built up step by step, so later steps add to or overwrite keys that earlier
 * ones set. Failures up to and including the write return an error, while a failed auto-load only
 * leaves a warning in the result.
 */
#include "chat/skills/skill_create_action.hpp"

#include <fmt/format.h>

#include "chat/approvals/approval_gate.hpp"
#include "chat/control_plane/control_plane_broadcast.hpp"
#include "chat/skills/skill_authoring_steps.hpp"
#include "chat/skills/skill_lifecycle.hpp"
#include "chat/skills/skill_load.hpp"
#include "chat/skills/skill_mutation_interception.hpp"
#include "chat/skills/skill_mutation_policy.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skill_authoring_context.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

// Adds the create-only keys to the shared base result. "runtime_sync" starts as null so the key is
// present even for a skill without a manifest; create_skill_action overwrites it when there is
// one. Any template kind other than Python is reported as "basic".
Json create_result(const SkillCreateRequest& request, const WrittenSkill& written, std::vector<std::string> warnings) {
  Json result = skill_mutation_base_result("create", written, request.change_scope, std::move(warnings));
  result["can_delete"] = written.skill.can_delete;
  result["can_disable"] = written.skill.can_disable;
  result["can_export"] = written.skill.can_export;
  result["runtime_sync"] = nullptr;
  result["template"] = request.skill_template.kind == skills::SkillTemplate::Python ? "python" : "basic";
  return result;
}

}  // namespace

// Runs after the skill is on disk, so a load error must not fail the create: it ends the phase as
// failed, adds a warning and leaves the result as the caller enriched it. On success the load
// payload is merged in.
void maybe_auto_load_created_skill(const SkillsToolCall& call, const skills::SkillManager& skills,
                                   SkillMutationPhaseTracker& tracker, Json& result, const std::string& skill_name,
                                   const skills::SkillMutationRequest& mutation,
                                   const std::vector<std::string>& changed_paths,
                                   const SkillMutationDraftArtifact& draft) {
  if (!call.session.skill_authoring_assist) return;
  tracker.emit("executing", "auto_load");
  auto loaded = load_skill_into_session(skills, call.manager, call.session_id, call.session, skill_name);
  if (!loaded) {
    tracker.emit("failed", "auto_load", Json{{"auto_loaded", false}},
                 skill_phase_failed_result("SKILL_AUTO_LOAD_FAILED",
                                           "Failed to load the new skill into the current session", loaded.error()));
    append_skill_mutation_warning(result, "SKILL_AUTO_LOAD_FAILED: " + loaded.error());
    return;
  }
  tracker.emit("completed", "auto_load", Json{{"auto_loaded", true}},
               Json{{"status", "loaded"}, {"auto_loaded", true}});
  merge_skill_load_payload_into_mutation_receipt(result, std::move(*loaded));
  // The caller has already enriched the result with the loaded flag false; this second pass
  // repeats it with true, so it has to follow the merge and belongs on the success path alone.
  enrich_skill_mutation_success_response(result, mutation, changed_paths, true, draft);
}

// Returns the refusal text, or nullopt when the create may go on. A create without an official
// source passes at once. For a fork, the system capability check comes first, so such a skill with
// an empty scope is answered with SKILL_SYSTEM_CAPABILITY and not SKILL_FORK_SCOPE_REQUIRED. An
// official name that is not installed is not refused here; with a scope given, it goes on to the
// later steps.
std::optional<std::string> create_refusal(const skills::SkillManager& skills,
                                          const std::optional<std::string>& from_official,
                                          const std::vector<std::string>& change_scope) {
  if (!from_official) return std::nullopt;
  const auto installed = skills.discover_all_skills();
  if (const auto found = installed.find(*from_official); found != installed.end() && found->second.system_capability)
    return fmt::format("SKILL_SYSTEM_CAPABILITY: '{}' is a system capability and is not user-visible", *from_official);
  if (change_scope.empty()) return std::string("SKILL_FORK_SCOPE_REQUIRED");
  return std::nullopt;
}

// The request holds its mutation and draft by reference, so both must outlive this call. The
// optional official name alone decides between fork and scratch, and that choice is used again for
// the phase source, the write and the authoring guidance.
std::expected<Json, std::string> create_skill_action(const SkillsToolCall& call, const skills::SkillManager& skills,
                                                     const SkillCreateRequest& request) {
  const bool fork = request.from_official.has_value();
  if (auto refused = create_refusal(skills, request.from_official, request.change_scope))
    return std::unexpected(std::move(*refused));
  // The approval gate is reached through the call's context, so without one nobody could be asked
  // and the create stops before anything is written.
  if (!call.context) return std::unexpected(std::string("SKILL_APPROVAL_UNAVAILABLE: no approval gate for this call"));
  ChatApp& app = call.context->app;
  const skills::SkillMutationRequest& mutation = request.mutation.request;

  const SkillMutationApproval approval = build_skill_mutation_approval(
      skills, {.action = "create",
               .name = request.name,
               .skill_template = request.skill_template,
               .from_official = request.from_official,
               .change_scope = request.change_scope,
               .request = &mutation,
               .reason = request.reason});
  SkillMutationPhaseTracker tracker =
      draft_mutation_phase_tracker(call, app, "create", fork ? "official_fork" : "scratch", request.name, request.draft);

  auto approved = authorize_with_phase_tracking(
      {.app = app, .manager = call.manager, .request_id = call.request_id, .tool_call_id = call.tool_call_id,
       .action = "create", .approval = approval},
      tracker);
  if (!approved) return std::unexpected(std::move(approved.error()));
  // A decline is a normal answer, not an error: the caller gets a payload carrying the proposal,
  // and the registry has not been touched yet.
  if (!*approved) return approval_rejected_payload("create", approval.proposal);

  // The callback holds the tracker by reference, so it is valid only while this function runs; it
  // feeds the registry's progress into the same tracker that reported the approval.
  const skills::SkillMutationProgress progress = [&tracker](skills::SkillMutationProgressUpdate update) {
    tracker.record_mutation_progress(update);
  };
  // Both branches assign this before it is read. They bring a fork and a scratch create to one
  // type, so the steps below need not know which ran; a scratch create has no forked_from.
  std::expected<WrittenSkill, std::string> written;
  if (fork) {
    written = write_official_fork(skills, *request.from_official, request.name, mutation, request.change_scope, progress);
  } else {
    auto created =
        skills.create_skill_with_progress(request.name, request.skill_template, request.description, mutation, progress);
    if (created) written = WrittenSkill{std::move(created->skill), std::move(created->result), std::nullopt};
    else written = std::unexpected(std::move(created.error()));
  }
  // The write may stop in the middle of a phase, so the active phase is closed as failed before
  // the error text is moved out to the caller.
  if (!written) {
    tracker.fail_active_phase(written.error());
    return std::unexpected(std::move(written.error()));
  }

  std::vector<std::string> warnings = collect_skill_mutation_warnings(request.input_warnings, written->result.warnings);
  // Placed straight after the successful write, so the follow-up steps and later calls do not work
  // from a skill service cache that predates the new skill.
  invalidate_skill_service_cache(app);
  if (!fork) {
    auto recorded = sync_written_skill_script_provenance(call.session, *written, request.mutation);
    if (!recorded) return std::unexpected(std::move(recorded.error()));
  }

  Json result = create_result(request, *written, std::move(warnings));
  if (written->result.skill_manifest) {
    // The call also receives the result, to which it may add a warning. That is well defined:
    // since C++17 the right side of an assignment is evaluated in full before the left, so the key
    // is looked up only after the call has finished with the object.
    result["runtime_sync"] = run_runtime_sync_phase({.app = app,
                                                     .manager = call.manager,
                                                     .session_id = call.session_id,
                                                     .request_id = call.request_id,
                                                     .tool_call_id = call.tool_call_id,
                                                     .action = "create",
                                                     .skill_name = written->skill.name,
                                                     .manifest = &*written->result.skill_manifest},
                                                    tracker, result);
  }
  // Enriched as not loaded first, which is the final state when the session is not authoring
  // skills or the auto-load fails.
  enrich_skill_mutation_success_response(result, mutation, written->result.changed_paths, false, request.draft);
  maybe_auto_load_created_skill(call, skills, tracker, result, written->skill.name, mutation,
                                written->result.changed_paths, request.draft);
  skills::inject_authoring_context(result,
                                   fork ? skills::SkillAuthoringContext::forking(*request.from_official)
                                        : skills::SkillAuthoringContext::new_skill(),
                                   written->skill.path);
  // Sent last, once the write, the runtime sync and any auto-load have settled, so the snapshot
  // reflects all of them.
  broadcast_control_plane_snapshot(app);
  return result;
}

}  // namespace ostrel::chat
