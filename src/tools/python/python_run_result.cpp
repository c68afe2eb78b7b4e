/*
 * Turns the outcome of a finished script into the JSON handed back to the caller, by one of two
 * routes. The success route fills one result object step by step: run facts, fields taken from
 * JSON output, output files, pictures, then the artifact check. Its steps share that object, a
 * list of output roots and a list of warnings, so their order matters. The failure route starts
 * from a ready error payload, adds runtime facts and lineage, and returns text.
 */
#include "tools/python/python_run_result.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <set>
#include <utility>

#include "infra/records/record_form.hpp"
#include "infra/text/utf8.hpp"
#include "tools/python/python_images.hpp"
#include "tools/python/python_output_bindings.hpp"
#include "tools/python/python_run_payload.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// Keeps the first appearance of each text and the original order: {"a", "b", "a"} gives {"a",
// "b"}. The set only answers whether a text was seen; the vector holds the order.
std::vector<std::string> without_repeats(const std::vector<std::string>& texts) {
  std::vector<std::string> kept;
  std::set<std::string> seen;
  for (const auto& text : texts) {
    if (seen.insert(text).second) kept.push_back(text);
  }
  return kept;
}

Json path_texts(const std::vector<fs::path>& paths) {
  Json texts = Json::array();
  for (const auto& path : paths) texts.push_back(infra::path_text(path));
  return texts;
}

}  // namespace

// Success starts as true without a look at the exit code, so call this only for a run that exited
// with 0. `state` is changed by the picture registration, even when the artifact check then fails
// the run.
std::expected<Json, std::string> build_python_run_result(runtime::ToolSessionState& state,
                                                         const PythonRunResultInputs& inputs) {
  const auto& run = inputs.run;
  Json result = Json::object();
  result["success"] = true;
  result["exit_code"] = run.exit_code;
  result["command"] = inputs.runtime.probe.command;
  result["version"] = inputs.runtime.probe.version;
  result["runtime_mode"] = inputs.runtime.runtime_mode;
  result["runtime_env_kind"] = inputs.runtime.runtime_env_kind;
  result["python_action"] = "run";
  result["artifact_mode"] = std::string(infra::enum_name(inputs.artifact_mode));
  result["script"] = infra::path_text(inputs.script);
  result["cwd"] = infra::path_text(inputs.cwd);
  result["args"] = inputs.argv;
  result["script_ref"] = inputs.script_ref;
  result["cwd_ref"] = inputs.cwd_ref;
  result["timeout_sec"] = inputs.timeout_secs;
  result["duration_ms"] = run.duration_ms;
  result["stdout"] = run.stdout_text;
  result["stderr"] = run.stderr_text;
  // Set before the promotion below, since the warnings are read back from the result afterwards.
  result["warnings"] = Json::array();
  if (run.stdout_json) {
    result["stdout_json"] = *run.stdout_json;
    promote_python_script_payload_fields(result, *run.stdout_json);
  }
  if (inputs.output_dir) result["output_dir"] = infra::path_text(*inputs.output_dir);
  if (inputs.output_dir_ref && !inputs.output_dir_ref->empty()) result["output_dir_ref"] = *inputs.output_dir_ref;

  // From here on the local list is the one that counts: it replaces the result's "warnings" near
  // the end, so a later step must add its messages to this list.
  auto warnings = collect_warning_messages(&result["warnings"]);
  if (inputs.script_warning) warnings.push_back(*inputs.script_warning);
  if (run.stdout_warning) warnings.push_back(*run.stdout_warning);
  if (auto collision = python_output_binding_env_collision_warning(inputs.bindings)) warnings.push_back(*collision);

  // Worked out once, so the roots reported, those used for sanitizing and those used for pictures
  // are the same.
  const auto roots = collect_python_output_roots(inputs.scope.is_skill_scope, inputs.session_dir, inputs.skill,
                                                 inputs.output_dir, inputs.bindings);
  result["output_roots"] = path_texts(roots);
  merge_declared_output_bindings(result, inputs.bindings);
  merge_discovered_python_outputs(result, warnings, inputs.output_dir, inputs.output_dir_before, inputs.skill);
  sanitize_python_local_output_fields(result, roots, warnings);

  // The declared lineage is in place before the pictures are registered, so
  // an image drawn from declared inputs records them as its upstream sources.
  attach_tool_lineage_fields(result, inputs.lineage);
  auto image_refs = register_local_image_outputs_as_assets(state, result, roots, warnings);
  publish_python_image_refs(result, image_refs);

  // Counts on the result as the merging, sanitizing and picture steps left it, so it must stay
  // after them. With a count of 0 the run fails although its "exit_code" still reads 0.
  if (inputs.artifact_mode == PythonArtifactMode::artifact_required && count_python_output_artifacts(result) == 0) {
    result["success"] = false;
    result["status"] = "failed";
    result["error_code"] = "PYTHON_ARTIFACT_REQUIRED_MISSING_OUTPUTS";
    result["error"] = python_artifact_required_missing_outputs_message;
    result["message"] = python_artifact_required_missing_outputs_message;
    result["retryable"] = false;
    result["next_actions"] = python_artifact_missing_output_next_actions(
        inputs.output_dir_ref && !inputs.output_dir_ref->empty(), inputs.has_declared_outputs, inputs.has_write_args,
        inputs.bindings);
  }
  result["warnings"] = without_repeats(warnings);
  if (inputs.runtime.runtime_sync) result["runtime_sync"] = *inputs.runtime.runtime_sync;
  if (inputs.missing_import_repair) result["missing_import_repair"] = *inputs.missing_import_repair;
  attach_tool_lineage_fields(result, inputs.lineage);

  // Any value other than true leaves as the error text, which carries the whole object, including
  // output and warnings.
  if (result["success"] != true) return std::unexpected(infra::json_dump(result));
  return result;
}

std::string build_python_run_failure(const PythonRunResultInputs& inputs) {
  // The braces fill the payload's input by position, so their order must follow that type's
  // fields.
  Json payload = build_python_run_error_payload({inputs.runtime.probe, inputs.script, inputs.cwd, inputs.argv,
                                                 inputs.script_ref, inputs.cwd_ref, inputs.timeout_secs, inputs.run});
  payload["runtime_mode"] = inputs.runtime.runtime_mode;
  payload["runtime_env_kind"] = inputs.runtime.runtime_env_kind;
  if (inputs.runtime.runtime_sync) payload["runtime_sync"] = *inputs.runtime.runtime_sync;
  if (inputs.missing_import_repair) payload["missing_import_repair"] = *inputs.missing_import_repair;
  attach_tool_lineage_fields(payload, inputs.lineage);
  return infra::json_dump(payload);
}

}  // namespace ostrel::tools
