#include "tools/python/python_run_payload.hpp"

#include <fmt/core.h>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {
namespace {

// Script member -> result member, in the order they are copied.
constexpr std::array<std::pair<std::string_view, std::string_view>, 21> promoted_members = {{
    {"success", "script_success"},
    {"action", "action"},
    {"workspace_path", "workspace_path"},
    {"files_written", "files_written"},
    {"output_paths", "output_paths"},
    {"result_files", "result_files"},
    {"quick_access", "quick_access"},
    {"summary", "summary"},
    {"warnings", "warnings"},
    {"next_action", "next_action"},
    {"next_actions", "next_actions"},
    {"read_guide", "read_guide"},
    {"project_meta", "project_meta"},
    {"stage", "stage"},
    {"retryable", "retryable"},
    {"missing_inputs", "missing_inputs"},
    {"details", "details"},
    {"message", "message"},
    {"status", "status"},
    {"error_code", "error_code"},
    {"error", "error"},
}};

constexpr std::size_t message_stderr_chars = 300;

std::optional<std::string> nonblank_text(const infra::Json& object, std::string_view key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  std::string_view trimmed = infra::trim_whitespace(found->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

void promote_python_script_payload_fields(infra::Json& result, const infra::Json& script_value) {
  if (!script_value.is_object()) return;
  for (const auto& [from, to] : promoted_members) {
    auto found = script_value.find(from);
    if (found != script_value.end()) result[std::string(to)] = *found;
  }
}

infra::Json build_python_run_error_payload(const PythonRunFailureFacts& facts) {
  const auto& run = facts.run;
  const std::string default_message =
      fmt::format("PYTHON_RUN_NONZERO_EXIT: exit_code={} script='{}' stderr='{}'", run.exit_code,
                  infra::path_text(facts.script), infra::truncate_chars_keeping_end(run.stderr_text, message_stderr_chars));

  infra::Json payload =
      run.stdout_json && run.stdout_json->is_object() ? *run.stdout_json : infra::Json::object();
  const auto error_text = nonblank_text(payload, "error");
  const std::string message = nonblank_text(payload, "message").value_or(error_text.value_or(default_message));
  const std::string error_code = nonblank_text(payload, "error_code").value_or("PYTHON_RUN_NONZERO_EXIT");

  payload["success"] = false;
  payload["status"] = "failed";
  payload["error_code"] = error_code;
  payload["error"] = error_text.value_or(message);
  payload["message"] = message;
  payload["exit_code"] = run.exit_code;
  payload["command"] = facts.probe.command;
  payload["version"] = facts.probe.version;
  payload["script"] = infra::path_text(facts.script);
  payload["cwd"] = infra::path_text(facts.cwd);
  payload["args"] = facts.args;
  payload["script_ref"] = facts.script_ref;
  payload["cwd_ref"] = facts.cwd_ref;
  payload["timeout_sec"] = facts.timeout_secs;
  payload["duration_ms"] = run.duration_ms;
  payload["stdout"] = run.stdout_text;
  payload["stderr"] = run.stderr_text;
  if (!payload.contains("retryable")) payload["retryable"] = false;
  if (!payload.contains("next_actions")) {
    payload["next_actions"] = {
        "Inspect error_code/message and decide whether the user must provide corrected inputs before retrying.",
        "If missing_inputs is present, ask the user for those inputs instead of rerunning immediately."};
  }
  // Only a value too large to hold was not read: no member of the script's comes after it.
  if (run.stdout_warning) payload["warnings"] = infra::Json::array({*run.stdout_warning});
  if (run.stdout_json) {
    payload["stdout_json"] = *run.stdout_json;
    promote_python_script_payload_fields(payload, *run.stdout_json);
  }
  return payload;
}

}  // namespace ostrel::tools
