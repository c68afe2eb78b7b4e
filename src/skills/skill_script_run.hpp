#pragma once
// What a skill script run gets and what its result carries: the four
// OSTREL_SKILL_* variables, the declared outputs of a Python run, the run's
// identity stamped on the result (with a failure the script reported in its
// JSON output but its exit status did not show), and the fields of the skill
// load copied into it. Also the load's own session steps: the provenance of
// the skill's Python scripts, saved to the session's runtime file.
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"
#include "runtime/skill_script_ids.hpp"
#include "skills/skill_manager.hpp"

namespace ostrel::skills {

// OSTREL_SKILL_NAME, _SOURCE_DIR, _WORKSPACE_DIR and, with output references,
// _OUTPUT_REFS_JSON. A workspace or output reference that does not resolve
// for writing is the error, and the script must not start.
std::expected<std::map<std::string, std::string>, std::string> build_skill_script_exec_env_map(
    const runtime::ToolSessionState& session, std::string_view skill_name, const SkillInfo& skill,
    const std::vector<std::string>& output_refs);

// [{"key", "path_ref"}]: keys from each reference's file stem, made unique
// with "_2", "_3", ...; "output_<n>" where a reference names no file.
infra::Json build_skill_script_output_specs(const std::vector<std::string>& output_refs);

struct SkillScriptRunIdentity {
  std::string_view skill_name;
  std::string_view script_ref;
  std::string_view script_id;
  runtime::SkillScriptRunnerKind runner = runtime::SkillScriptRunnerKind::python;
  const std::vector<std::string>& args;
};

// Stamps an object result with the run's identity and marks it failed when
// the script's own JSON output ("stdout_json") reports a failure.
void decorate_skill_run_script_payload(infra::Json& result, const SkillScriptRunIdentity& run);
// The same on an error text that is JSON; any other text is returned unchanged.
std::string decorate_skill_run_script_error(std::string_view error, const SkillScriptRunIdentity& run);

// Copies "workspace", "handles", "path_handles",
// "session_context_policy_updated" and "message" (as "skill_load_message")
// from the load result when both are objects.
void merge_skill_run_script_load_fields(infra::Json& target, const infra::Json& load);
// A plain error text becomes a failed run_script object first.
std::expected<infra::Json, std::string> attach_skill_run_script_load_fields(
    std::expected<infra::Json, std::string> outcome, const infra::Json& load);

// An official skill's Python scripts recorded afresh from disk; a user
// skill's new files only (earlier records, such as a script the agent wrote,
// stay). Links are not followed. Saved to the session's runtime file when
// anything changed.
std::expected<void, std::string> sync_loaded_skill_script_provenance(runtime::SessionState& session,
                                                                     const SkillInfo& skill);

}  // namespace ostrel::skills
