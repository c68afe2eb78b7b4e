/*
 * Holds the steps that skill-writing calls share around the write itself: asking for approval,
 * forking an official skill, recording where scripts came from, syncing the runtime and shaping
 * the result. Approval and runtime sync report their phases through a tracker, which for drafts is
 * built here from the tool call. Script records live in the session and are persisted once per
 * sync, when something changed. Trouble after the write is attached to the result as a warning, so
 * the result still reports success.
 */
#include "chat/skills/skill_authoring_steps.hpp"

#include <algorithm>

#include "chat/skills/skill_mutation_interception.hpp"
#include "chat/skills/skill_mutation_results.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/script_provenance.hpp"
#include "runtime/session_access.hpp"
#include "skills/skill_load_response.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;
namespace fs = std::filesystem;

// Gives paths one spelling, so that "scripts\\a.py" and "scripts/a.py" match when the imported set
// is searched and lead to the same record path.
std::string normalized_script_path(std::string_view path) {
  std::string out(infra::trim_whitespace(path));
  std::ranges::replace(out, '\\', '/');
  return out;
}

constexpr std::string_view asset_upload_hint =
    "Place binary assets (png/pptx/docx, etc.) under this assets directory using upload/copy flows; create/update "
    "only writes text content.";

}  // namespace

std::expected<void, std::string> sync_written_skill_script_provenance(runtime::SessionState& session,
                                                                      const WrittenSkill& written,
                                                                      const BuiltSkillMutationRequest& request) {
  // Every changed script is recorded as agent_authored; those also in the imported list carry a
  // separate flag for that origin.
  const std::vector<std::string> imported = request.imported_paths();
  return sync_skill_script_provenance(session, written.skill.path, written.result.changed_paths,
                                      written.result.removed_paths, runtime::SessionScriptProvenanceKind::agent_authored,
                                      std::set<std::string>(imported.begin(), imported.end()));
}

// To be built only after a successful write, since "success" is fixed to true. Members without a
// value are present as null rather than left out, so a reader can rely on the keys.
Json skill_mutation_base_result(std::string_view action, const WrittenSkill& written,
                                const std::vector<std::string>& change_scope, std::vector<std::string> warnings) {
  const skills::SkillInfo& skill = written.skill;
  const skills::SkillMutationResult& mutation = written.result;
  Json manifest = nullptr;
  if (mutation.skill_manifest) {
    Json summary = skills::skill_manifest_runtime_summary(*mutation.skill_manifest);
    // An empty summary is reported as null, the same as having no manifest.
    if (!summary.empty()) manifest = std::move(summary);
  }
  return Json{{"action", action},
              {"asset_upload_dir", infra::path_text(mutation.asset_upload_dir)},
              {"asset_upload_hint", asset_upload_hint},
              {"change_scope", change_scope},
              {"changed_paths", mutation.changed_paths},
              {"effective_skill", skill.name},
              {"forked", written.forked_from.has_value()},
              {"forked_from", written.forked_from ? Json(*written.forked_from) : Json(nullptr)},
              {"path", infra::path_text(skill.path)},
              {"removed_paths", mutation.removed_paths},
              {"skill", skill.name},
              {"skill_manifest", std::move(manifest)},
              {"source", skill.is_user_skill() ? "user" : "official"},
              {"status", skill.disabled ? "disabled" : "active"},
              {"success", true},
              {"validation", skill_validation_result_value(mutation.validation)},
              {"warnings", std::move(warnings)}};
}

// Accepts "scripts/a.py" and "scripts\\sub\\Tool.PY"; refuses "src/scripts/a.py", because the
// folder must come first, and "scripts/.py", because a leading dot leaves no file name before the
// extension.
bool is_skill_scripts_python_path(std::string_view path) {
  const std::string normalized = normalized_script_path(path);
  if (normalized.size() < 8 || !normalized.starts_with("scripts/")) return false;
  const std::string_view name = std::string_view(normalized).substr(normalized.rfind('/') + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return infra::equals_ignore_ascii_case(name.substr(dot + 1), "py");
}

std::vector<std::string> collect_skill_mutation_warnings(const std::vector<std::string>& input_warnings,
                                                         const std::vector<std::string>& mutation_warnings) {
  std::vector<std::string> all = input_warnings;
  all.insert(all.end(), mutation_warnings.begin(), mutation_warnings.end());
  // std::unique drops only neighbouring duplicates, so sorting must come first. Inputs "b", "a"
  // with mutation warning "a" give "a", "b"; the original order is lost.
  std::ranges::sort(all);
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

// Blank warnings and results that are not objects are ignored. A "warnings" member of another type
// is replaced by an array, which discards its old value.
void append_skill_mutation_warning(Json& result, std::string warning) {
  if (infra::trim_whitespace(warning).empty() || !result.is_object()) return;
  auto found = result.find("warnings");
  if (found == result.end() || !found->is_array()) {
    result["warnings"] = Json::array();
    // Looked up again because the old iterator may be the end position and does not point at the
    // new array.
    found = result.find("warnings");
  }
  // The comparison is exact, so appending the same warning twice leaves one entry, while a
  // difference in spacing makes two.
  for (const Json& existing : *found)
    if (existing.is_string() && existing.get_ref<const std::string&>() == warning) return;
  found->push_back(std::move(warning));
}

std::expected<void, std::string> sync_skill_script_provenance(runtime::SessionState& session, const fs::path& skill_dir,
                                                              const std::vector<std::string>& changed_paths,
                                                              const std::vector<std::string>& removed_paths,
                                                              runtime::SessionScriptProvenanceKind kind,
                                                              const std::set<std::string>& imported_paths) {
  // Normalised like the changed paths below; otherwise an imported script spelled with backslashes
  // would not be found and would lose its imported flag.
  std::set<std::string> imported;
  for (const std::string& path : imported_paths) imported.insert(normalized_script_path(path));
  const std::string derived_from = infra::path_text(skill_dir);
  // Set only when a record was written or removed, so a change to other files alone does not cause
  // the session to be persisted.
  bool touched = false;
  for (const std::string& path : changed_paths) {
    if (!is_skill_scripts_python_path(path)) continue;
    const std::string relative = normalized_script_path(path);
    auto record = runtime::upsert_script_provenance_with_origin(session, skill_dir / relative, kind, derived_from,
                                                                std::nullopt, imported.contains(relative));
    // The first failure ends the sync before removals are handled and before anything is persisted
    // here.
    if (!record) return std::unexpected(std::move(record.error()));
    touched = true;
  }
  for (const std::string& path : removed_paths) {
    if (!is_skill_scripts_python_path(path)) continue;
    // Removing a script that had no record does not count as a change.
    if (runtime::remove_script_provenance(session, skill_dir / normalized_script_path(path))) touched = true;
  }
  if (touched) return runtime::persist_session_runtime_state(session);
  return {};
}

std::expected<bool, std::string> authorize_with_phase_tracking(const SkillMutationAuthorization& request,
                                                               SkillMutationPhaseTracker& tracker) {
  // Emitted before the request, because the answer may take time and the phase should show as
  // pending meanwhile.
  tracker.emit("executing", "awaiting_approval");
  auto answer = authorize_skill_mutation(request.app, request.manager, request.request_id, request.tool_call_id,
                                         request.action, request.approval);
  // A refusal is an answer too and completes the phase with false. On an error the phase is not
  // completed here, and the caller receives the error.
  if (answer) tracker.complete_awaiting_approval(*answer);
  return answer;
}

// Returns the failure object, null when no sync was needed, or the sync's own result. The
// mutation's result is changed only on failure, and then only by a warning, since the skill has
// already been written.
Json run_runtime_sync_phase(const SkillRuntimeSyncInputs& inputs, SkillMutationPhaseTracker& tracker, Json& result) {
  tracker.emit("executing", "runtime_sync");
  auto synced = maybe_sync_skill_runtime_after_mutation(inputs);
  if (!synced) {
    Json failed = skill_phase_failed_result("SKILL_RUNTIME_SYNC_FAILED", "Failed to sync skill runtime", synced.error());
    tracker.emit("failed", "runtime_sync", std::nullopt, failed);
    append_skill_mutation_warning(result, "SKILL_RUNTIME_SYNC_FAILED: " + synced.error());
    return failed;
  }
  // The outer value says the sync did not fail, the inner one whether there was anything to do.
  // Here the inner one is empty, which still completes the phase so that it does not stay open.
  if (!*synced) {
    tracker.emit("completed", "runtime_sync", std::nullopt, Json{{"status", "not_required"}});
    return nullptr;
  }
  // The tracker gets the value before the return below moves it out; in the other order it would
  // be handed an emptied object.
  tracker.emit("completed", "runtime_sync", std::nullopt, **synced);
  return std::move(**synced);
}

// The tool call's id also serves as the attempt id, and the sequence number is drawn from the
// session for that request and call. The draft supplies the mutation key and reference, which tie
// the reported phases to it.
SkillMutationPhaseTracker draft_mutation_phase_tracker(const SkillsToolCall& call, ChatApp& app, std::string action,
                                                       std::string source_mode, std::string skill,
                                                       const SkillMutationDraftArtifact& draft) {
  return SkillMutationPhaseTracker{
      .app = app,
      .request_id = std::string(call.request_id),
      .tool_call_id = std::string(call.tool_call_id),
      .action = std::move(action),
      .source_mode = std::move(source_mode),
      .attempt_id = std::string(call.tool_call_id),
      .skill = std::move(skill),
      .mutation_key = draft.mutation_key,
      .draft_ref = draft.draft_ref,
      .step = call.step,
      .attempt_seq = next_skill_operation_attempt_seq(call.session, call.request_id, call.tool_call_id)};
}

std::expected<WrittenSkill, std::string> write_official_fork(const skills::SkillManager& skills,
                                                             std::string_view official_name, std::string_view fork_name,
                                                             const skills::SkillMutationRequest& mutation,
                                                             const std::vector<std::string>& change_scope,
                                                             const skills::SkillMutationProgress& progress) {
  // Creates or updates the fork under fork_name; the official skill is passed by name as the
  // source. On success the parts are moved into a WrittenSkill with forked_from taken along, so
  // the base result reports the fork and its source.
  auto forked = skills.create_or_update_from_official_with_progress(official_name, fork_name, mutation, change_scope,
                                                                    progress);
  if (!forked) return std::unexpected(std::move(forked.error()));
  return WrittenSkill{std::move(forked->skill), std::move(forked->result), std::move(forked->forked_from)};
}

}  // namespace ostrel::chat
