#include "chat/skills/skill_script_run_action.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "chat/chat_app.hpp"
#include "chat/python/python_run_approval.hpp"
#include "chat/python/python_tool.hpp"
#include "chat/skills/skill_load.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/skill_script_ids.hpp"
#include "skills/skill_script_run.hpp"
#include "skills/skill_script_selection.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// A run outside a tool call (no turn to run the script in) or without the
// exec tool in the turn's registry.
std::string runner_not_available(std::string_view runner, std::string_view tool) {
  const std::string reason =
      fmt::format("Running {} skill scripts through the {} tool is not available in this call.", runner, tool);
  return infra::json_dump(Json{{"success", false},
                               {"action", "run_script"},
                               {"tool_action", "run_script"},
                               {"status", "failed"},
                               {"error_code", "SKILL_SCRIPT_RUNNER_NOT_AVAILABLE"},
                               {"error", reason},
                               {"message", reason},
                               {"runner", runner}});
}

std::string nested_call_id(const SkillsToolCall& call) {
  return std::string(call.tool_call_id) + "::skills::run_script";
}

// The exec tool called as this call's own nested call, so its approval and
// its records carry "{call id}::skills::run_script".
std::expected<Json, std::string> run_through_exec(const SkillsToolCall& call, const Json& input) {
  const ToolCallContext* context = call.context;
  const ToolHandler* exec = context && context->app.tool_handlers ? context->app.tool_handlers->find("exec") : nullptr;
  if (!exec) return std::unexpected(runner_not_available("node", "exec"));
  const llm::ToolUseRequest nested{nested_call_id(call), "exec", input};
  return (*exec)(ToolCallContext{.app = context->app,
                                 .manager = context->manager,
                                 .session_id = context->session_id,
                                 .session = call.session,
                                 .call = nested,
                                 .request_id = context->request_id,
                                 .turn = context->turn,
                                 .step = context->step,
                                 .stop = context->stop});
}

// The python tool's body as the same nested call, told which loaded skill
// the script belongs to and given the skill's variables.
std::expected<Json, std::string> run_through_python(const SkillsToolCall& call, const Json& input,
                                                    PythonToolInternalOptions options) {
  const ToolCallContext* context = call.context;
  if (!context) return std::unexpected(runner_not_available("python", "python"));
  const llm::ToolUseRequest nested{nested_call_id(call), "python", input};
  return tool_python_with_internal_options(ToolCallContext{.app = context->app,
                                                           .manager = context->manager,
                                                           .session_id = context->session_id,
                                                           .session = call.session,
                                                           .call = nested,
                                                           .request_id = context->request_id,
                                                           .turn = context->turn,
                                                           .step = context->step,
                                                           .stop = context->stop},
                                           input, options);
}

}  // namespace

std::expected<std::vector<std::string>, std::string> resolve_skill_script_argv(
    const runtime::ToolSessionState& session, const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  std::string flag;
  for (const std::string& arg : args) {
    const std::string trimmed(infra::trim_whitespace(arg));
    if (skills::skill_script_arg_looks_like_handle(session, trimmed)) {
      auto intent = skills::skill_script_arg_path_intent(
          session, trimmed, flag.empty() ? std::nullopt : std::optional<std::string_view>(flag));
      if (!intent) return std::unexpected(std::move(intent.error()));
      auto resolved = runtime::resolve_handle_ref(session, trimmed, *intent);
      if (!resolved) return std::unexpected(std::move(resolved.error()));
      argv.push_back(infra::path_text(*resolved));
      flag.clear();
      continue;
    }
    argv.push_back(arg);
    flag = !trimmed.empty() && trimmed.starts_with('-') ? trimmed : std::string();
  }
  return argv;
}

std::expected<Json, std::string> run_skills_run_script_action(const SkillsToolCall& call,
                                                              const skills::SkillManager& skills,
                                                              const SkillScriptRunRequest& request) {
  auto load = load_skill_into_session(skills, call.manager, call.session_id, call.session, request.name);
  if (!load) return std::unexpected(std::move(load.error()));
  const auto installed = skills.discover_all_skills();
  const auto found = installed.find(request.name);
  if (found == installed.end()) return std::unexpected(fmt::format("SKILL_NOT_FOUND: {}", request.name));
  const skills::SkillInfo& skill = found->second;
  auto manifest = skills.load_skill_manifest_for_name(request.name);
  if (!manifest) return std::unexpected(std::move(manifest.error()));

  const skills::SkillScriptRequestEcho echo{
      .args = request.args, .cwd_ref = request.cwd_ref, .output_refs = request.output_refs, .timeout_sec = request.timeout_sec};
  auto outcome = [&]() -> std::expected<Json, std::string> {
    auto selected =
        skills::resolve_skill_script_selection(request.name, skill.path, request.script_id, request.script_ref, echo);
    if (!selected) return std::unexpected(std::move(selected.error()));
    const fs::path script = skill.path / selected->relative_path;
    std::error_code error;
    if (!fs::is_regular_file(script, error)) {
      const std::string path = infra::path_text(script);
      return std::unexpected(skills::skill_script_selection_error(
          "SKILL_SCRIPT_NOT_FOUND",
          fmt::format("SKILL_SCRIPT_NOT_FOUND: '{}' resolved to missing bundled script '{}'", selected->script_ref, path),
          request.name, skill.path, request.script_id, request.script_ref, path, echo));
    }
    auto runner = runtime::skill_script_runner_kind_from_path(infra::path_text(script));
    if (!runner) return std::unexpected(std::move(runner.error()));
    const std::string cwd_ref = request.cwd_ref && !infra::trim_whitespace(*request.cwd_ref).empty()
                                    ? std::string(infra::trim_whitespace(*request.cwd_ref))
                                    : runtime::skill_named_workspace_handle(request.name);
    const skills::SkillScriptRunIdentity identity{.skill_name = request.name,
                                                  .script_ref = selected->script_ref,
                                                  .script_id = selected->script_id,
                                                  .runner = *runner,
                                                  .args = request.args};

    auto env = skills::build_skill_script_exec_env_map(call.session, request.name, skill, request.output_refs);
    if (!env) return std::unexpected(std::move(env.error()));
    if (*runner == runtime::SkillScriptRunnerKind::python) {
      Json input{{"action", "run"},
                 {"args", skills::build_python_args_for_skill_script(call.session, request.args)},
                 {"cwd_ref", cwd_ref},
                 {"script_ref", selected->script_ref}};
      if (!request.output_refs.empty()) input["outputs"] = skills::build_skill_script_output_specs(request.output_refs);
      if (request.timeout_sec) input["timeout_sec"] = *request.timeout_sec;
      auto workspace = runtime::resolve_handle_ref(call.session, runtime::skill_named_workspace_handle(request.name),
                                                   runtime::FsPathIntent::write);
      if (!workspace) return std::unexpected(std::move(workspace.error()));
      tools::SkillPythonContext skill_context{.skill_name = request.name,
                                              .skill_info_name = skill.name,
                                              .skill_root = skill.path,
                                              .is_user_skill = skill.is_user_skill(),
                                              .workspace_dir = std::move(*workspace)};
      if (*manifest) skill_context.manifest = python_manifest_of(**manifest);
      auto ran = run_through_python(call, input, {.skill_context = std::move(skill_context), .extra_env = *env});
      if (!ran) return std::unexpected(skills::decorate_skill_run_script_error(ran.error(), identity));
      skills::decorate_skill_run_script_payload(*ran, identity);
      return ran;
    }

    auto argv = resolve_skill_script_argv(call.session, request.args);
    if (!argv) return std::unexpected(std::move(argv.error()));
    Json args = Json::array({infra::path_text(script)});
    for (std::string& arg : *argv) args.push_back(std::move(arg));
    Json input{{"action", "run"},     {"args", std::move(args)}, {"background", false}, {"command", "node"},
               {"cwd_ref", cwd_ref},  {"env", *env},             {"output_refs", request.output_refs}};
    if (request.timeout_sec) input["timeout_sec"] = *request.timeout_sec;
    auto ran = run_through_exec(call, input);
    if (!ran) return std::unexpected(skills::decorate_skill_run_script_error(ran.error(), identity));
    skills::decorate_skill_run_script_payload(*ran, identity);
    return ran;
  }();
  return skills::attach_skill_run_script_load_fields(std::move(outcome), *load);
}

}  // namespace ostrel::chat
