#include "skills/skill_script_run.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <set>
#include <system_error>

#include "infra/files/file_walk.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/script_provenance.hpp"
#include "runtime/session_access.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;
using infra::Json;

std::expected<std::string, std::string> writable_path_text(const runtime::ToolSessionState& session,
                                                           std::string_view reference) {
  auto resolved = runtime::resolve_handle_ref(session, reference, runtime::FsPathIntent::write);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  std::error_code error;
  const fs::path absolute = fs::absolute(*resolved, error);
  return infra::path_text(error ? *resolved : absolute);
}

std::string first_meaningful_line(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!infra::trim_whitespace(line).empty()) return std::string(infra::trim_whitespace(line));
    start = end + 1;
  }
  return std::string(infra::trim_whitespace(text));
}

std::string lowered_status(const Json& report) {
  const Json* status = report.is_object() && report.contains("status") ? &report.at("status") : nullptr;
  if (!status || !status->is_string()) return {};
  return infra::ascii_lowercase(infra::trim_whitespace(status->get_ref<const std::string&>()));
}

// A script that says "success": false has failed whatever its status says;
// otherwise a success flag or a good status clears it, and a bad status or an
// error text marks it.
bool report_says_failed(const Json& report) {
  if (!report.is_object()) return false;
  const auto success = report.find("success");
  if (success != report.end() && success->is_boolean()) {
    if (success->get<bool>()) return false;
    return true;
  }
  const std::string status = lowered_status(report);
  if (infra::is_one_of(status, {"ok", "ready", "success", "succeeded", "completed"})) return false;
  if (infra::is_one_of(status, {"error", "failure", "errored", "failed"})) return true;
  const auto error = report.find("error");
  return error != report.end() && error->is_string() &&
         !infra::trim_whitespace(error->get_ref<const std::string&>()).empty();
}

std::string failure_message(const Json& report) {
  for (const char* key : {"error", "message", "hint"}) {
    const auto found = report.find(key);
    if (found == report.end()) continue;
    if (found->is_string()) return first_meaningful_line(found->get_ref<const std::string&>());
    break;
  }
  return "Script reported semantic failure.";
}

Json plain_error_object(std::string_view text) {
  return Json{{"success", false},
              {"action", "run_script"},
              {"status", "failed"},
              {"tool_action", "run_script"},
              {"error", text}};
}

}  // namespace

std::expected<std::map<std::string, std::string>, std::string> build_skill_script_exec_env_map(
    const runtime::ToolSessionState& session, std::string_view skill_name, const SkillInfo& skill,
    const std::vector<std::string>& output_refs) {
  auto workspace = writable_path_text(session, runtime::skill_named_workspace_handle(infra::trim_whitespace(skill_name)));
  if (!workspace) return std::unexpected(std::move(workspace.error()));
  Json outputs = Json::array();
  for (const std::string& reference : output_refs) {
    auto path = writable_path_text(session, reference);
    if (!path) return std::unexpected(std::move(path.error()));
    outputs.push_back({{"handle", reference}, {"path", std::move(*path)}});
  }
  std::map<std::string, std::string> env{{"OSTREL_SKILL_NAME", std::string(skill_name)},
                                         {"OSTREL_SKILL_SOURCE_DIR", infra::path_text(skill.path)},
                                         {"OSTREL_SKILL_WORKSPACE_DIR", std::move(*workspace)}};
  if (!outputs.empty()) {
    // Each object's keys in byte order, the objects in request order.
    env["OSTREL_SKILL_OUTPUT_REFS_JSON"] = infra::json_dump(outputs);
  }
  return env;
}

Json build_skill_script_output_specs(const std::vector<std::string>& output_refs) {
  Json specs = Json::array();
  std::set<std::string> taken;
  for (std::size_t i = 0; i < output_refs.size(); ++i) {
    std::string base;
    if (auto parsed = runtime::parse_handle_ref(output_refs[i]); parsed && parsed->suffix) {
      std::string_view suffix = *parsed->suffix;
      while (suffix.ends_with('/')) suffix.remove_suffix(1);
      const fs::path stem = fs::path(suffix).stem();
      const std::string stem_text = stem.string();
      if (!stem_text.empty() && infra::is_valid_utf8(stem_text)) base = infra::sanitize_path_segment(stem_text);
    }
    if (base.empty()) base = fmt::format("output_{}", i + 1);
    std::string key = base;
    for (int n = 2; taken.contains(key); ++n) key = fmt::format("{}_{}", base, n);
    taken.insert(key);
    specs.push_back({{"key", key}, {"path_ref", output_refs[i]}});
  }
  return specs;
}

void decorate_skill_run_script_payload(Json& result, const SkillScriptRunIdentity& run) {
  if (!result.is_object()) return;
  result["skill"] = run.skill_name;
  result["script_ref"] = run.script_ref;
  result["script_id"] = run.script_id;
  result["runner"] = runtime::skill_script_runner_name(run.runner);
  result["tool_action"] = "run_script";
  result["script_args"] = run.args;
  Json args = Json::array({run.script_ref});
  for (const std::string& arg : run.args) args.push_back(arg);
  result["args"] = std::move(args);

  const auto report = result.find("stdout_json");
  if (report == result.end() || !report_says_failed(*report)) return;
  const std::string message = failure_message(*report);
  result["success"] = false;
  result["status"] = "failed";
  result["script_semantic_status"] = "failed";
  result["retry_required"] = true;
  result["error_code"] = "SKILL_SCRIPT_SEMANTIC_FAILURE";
  // The script's own text stands in for an empty or missing error.
  const auto error = result.find("error");
  if (error == result.end() || error->is_null() ||
      (error->is_string() && infra::trim_whitespace(error->get_ref<const std::string&>()).empty()))
    result["error"] = message;
}

std::string decorate_skill_run_script_error(std::string_view error, const SkillScriptRunIdentity& run) {
  auto parsed = infra::json_parse_within(error).value;
  if (!parsed) return std::string(error);
  decorate_skill_run_script_payload(*parsed, run);
  return infra::json_dump(*parsed);
}

void merge_skill_run_script_load_fields(Json& target, const Json& load) {
  if (!target.is_object() || !load.is_object()) return;
  for (const char* key : {"workspace", "handles", "path_handles", "session_context_policy_updated"})
    if (const auto found = load.find(key); found != load.end()) target[key] = *found;
  if (const auto message = load.find("message"); message != load.end()) target["skill_load_message"] = *message;
}

std::expected<Json, std::string> attach_skill_run_script_load_fields(std::expected<Json, std::string> outcome,
                                                                     const Json& load) {
  if (outcome) {
    merge_skill_run_script_load_fields(*outcome, load);
    return outcome;
  }
  auto parsed = infra::json_parse_within(outcome.error()).value;
  Json error = parsed ? std::move(*parsed) : plain_error_object(outcome.error());
  merge_skill_run_script_load_fields(error, load);
  return std::unexpected(infra::json_dump(error));
}

std::expected<void, std::string> sync_loaded_skill_script_provenance(runtime::SessionState& session,
                                                                     const SkillInfo& skill) {
  const fs::path scripts = skill.path / "scripts";
  const std::string derived_from = infra::path_text(skill.path);
  const bool official = skill.source == SkillSource::official;
  bool changed = false;
  if (official) changed = runtime::remove_script_provenance_under(session, scripts) > 0;
  std::error_code error;
  if (!fs::exists(scripts, error)) {
    if (changed) return runtime::persist_session_runtime_state(session);
    return {};
  }
  for (const fs::path& file : infra::regular_files_below(scripts)) {
    if (!runtime::is_python_script_path(file)) continue;
    if (!official && runtime::get_script_provenance(session, file)) continue;
    auto recorded = runtime::upsert_script_provenance_with_origin(
        session, file,
        official ? runtime::SessionScriptProvenanceKind::official_skill_source
                 : runtime::SessionScriptProvenanceKind::user_managed_skill_source,
        derived_from, std::nullopt, /*has_untrusted_origin=*/!official);
    if (!recorded) return std::unexpected(std::move(recorded.error()));
    changed = true;
  }
  if (changed) return runtime::persist_session_runtime_state(session);
  return {};
}

}  // namespace ostrel::skills
