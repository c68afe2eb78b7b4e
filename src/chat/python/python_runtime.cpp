/*
 * Finds or prepares the Python interpreter for a script, in the session workspace or in a skill's
 * own isolated environment. Each road first looks for a runtime that is ready and returns it
 * without a question. Otherwise it asks for approval, makes the changes, records trust and
 * describes the work in a JSON record. That order matters: nothing is installed before the
 * approval, and no trust is recorded for an install that failed. A refusal comes back as a payload
 * and a failed step as an error.
 */
#include "chat/python/python_runtime.hpp"

#include <fmt/core.h>

#include "chat/managed_runtime/managed_runtime_approval.hpp"
#include "chat/managed_runtime/runtime_action_proposals.hpp"
#include "chat/skills/skill_runtime_proposals.hpp"
#include "infra/records/record.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/runtime_manager/managed_python.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/skill_sync.hpp"
#include "runtime/runtime_manager/uv_bootstrap.hpp"
#include "runtime/runtime_manager/workspace_sync.hpp"

namespace ostrel::chat {

namespace fs = std::filesystem;
using infra::Json;
using Access = std::expected<PythonRuntimeAccess, std::string>;

namespace {

template <class Record>
Json record_json(const Record& record) {
  return Json(infra::write_json(record));
}

// Holds what differs between the three questions asked below; session, request, workspace and tool
// call come from the context.
struct RuntimeQuestion {
  // Appended to the tool call id, so different questions of one call get different keys, as in
  // "call_7::run::default-runtime".
  std::string key_suffix;
  std::string question;
  Json proposal;
  std::vector<std::string> dependencies;
  // Set only for the default runtime; the two skill questions leave it empty and so offer nothing
  // to remember.
  std::optional<app::ApprovalRememberOption> remember_option;
  bool managed_python_ready = false;
};

// None to go on, or the refusal payload.
std::expected<std::optional<Json>, std::string> approve(const PythonRuntimeContext& context, RuntimeQuestion question) {
  const std::string key = std::string(context.tool_call_id) + question.key_suffix;
  auto decision = request_managed_runtime_approval_if_needed(
      context.app, context.manager,
      {.session_id = context.session_id,
       .request_id = context.request_id,
       .tool_call_id = key,
       .tool_name = "python",
       .target_folder = context.workspace,
       .action = "run",
       .dependencies = std::move(question.dependencies),
       .question = std::move(question.question),
       .proposal = std::move(question.proposal),
       .remember_option = std::move(question.remember_option),
       .managed_python_ready = question.managed_python_ready});
  // Two levels of result: the outer error means the request itself failed, while a filled optional
  // means a refusal. Callers have to check both, in that order, before they change anything.
  if (!decision) return std::unexpected(decision.error());
  return decision->declined;
}

// Drops blank entries and trims the rest, keeping order and duplicates: " numpy ", "" and "pandas"
// become "numpy" and "pandas".
std::vector<std::string> trimmed_lines(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  for (const auto& line : lines)
    if (auto trimmed = infra::trim_whitespace(line); !trimmed.empty()) kept.emplace_back(trimmed);
  return kept;
}

Access resolve_isolated_skill_runtime(const PythonRuntimeContext& context, const std::string& name,
                                      const std::string& version, const std::vector<std::string>& dependencies,
                                      bool available) {
  // Read before the interpreter lookup because both outcomes use it: the ready record includes the
  // whole status, and the proposal needs its state root.
  auto status = runtime::skill_status(name, version, dependencies);
  if (!status) return std::unexpected(status.error());
  auto ready_path = runtime::resolve_skill_python_path(name, version, dependencies);
  if (!ready_path) return std::unexpected(ready_path.error());
  // The lookup can succeed and still hold no path, which means the environment has to be synced.
  // With a path the call ends here, with no question and no new trust.
  if (*ready_path)
    return ReadyPythonRuntime{
        .probe = tools::skill_probe(**ready_path, version),
        .runtime_sync = Json{{"mode", "skill_system_python"}, {"skill_runtime", status->to_json()}, {"status", "ready"}},
        .kind = PythonRuntimeKind::skill_system_python};

  // Planned before the user is asked, so a plan that cannot be made ends the call without a
  // question. The sync below is not given this plan; it goes into the record only.
  auto plan = runtime::plan_skill_sync(name, version, dependencies);
  if (!plan) return std::unexpected(plan.error());
  auto declined = approve(
      context,
      {.key_suffix = "::run::skill-system-python",
       .question = fmt::format("Allow Ostrel to sync Python dependencies for skill '{}' into the system Python runtime "
                               "before running this script?",
                               name),
       .proposal = build_skill_system_python_runtime_proposal(name, version, dependencies, status->state_root),
       .dependencies = dependencies,
       .managed_python_ready = available});
  if (!declined) return std::unexpected(declined.error());
  // Past this line the sync is approved, so the changes must stay below it.
  if (*declined) return std::move(**declined);
  auto receipt = runtime::apply_skill_sync(name, version, dependencies);
  if (!receipt) return std::unexpected(receipt.error());
  // Trust covers the dependencies the receipt lists, not the requested list. If it cannot be
  // stored, the call fails although the sync has been done.
  if (auto trusted = persist_managed_runtime_trust_for_safe_scope(receipt->dependencies); !trusted)
    return std::unexpected(trusted.error());
  return ReadyPythonRuntime{.probe = tools::skill_probe(receipt->python_path, version),
                            .runtime_sync = Json{{"mode", "skill_system_python"},
                                                 {"plan", record_json(*plan)},
                                                 {"receipt", record_json(*receipt)},
                                                 {"status", "applied"}},
                            .kind = PythonRuntimeKind::skill_system_python};
}

Access resolve_session_skill_runtime(const PythonRuntimeContext& context, const std::string& name,
                                     const std::string& version, const std::vector<std::string>& dependencies,
                                     bool available, const Json& summary) {
  auto satisfied = runtime::workspace_satisfies_runtime_spec(context.workspace, version, dependencies);
  if (!satisfied) return std::unexpected(satisfied.error());
  // A workspace that meets the spec is used only if an interpreter can also be resolved in it. If
  // none is found, control falls through to the sync below instead of failing.
  if (*satisfied) {
    auto active = runtime::resolve_workspace_python_runtime(context.workspace);
    if (!active) return std::unexpected(active.error());
    if (*active)
      return ReadyPythonRuntime{.probe = tools::workspace_probe((*active)->first, version),
                                .runtime_sync = Json{{"dependencies", dependencies},
                                                     {"manifest", summary},
                                                     {"mode", "workspace"},
                                                     {"status", "ready"}},
                                .kind = python_runtime_kind_for_workspace_env_kind((*active)->second)};
  }

  // Made from the same version and dependencies as the sync further down. An error here ends the
  // call before the user is asked.
  auto plan = runtime::plan_sync(context.workspace, version, {}, dependencies);
  if (!plan) return std::unexpected(plan.error());
  // Without dependencies there are no packages to mention, so the question names the managed
  // Python version instead.
  const std::string question =
      dependencies.empty()
          ? fmt::format("Allow Ostrel to prepare the current chat session runtime for skill '{}' with managed Python "
                        "{} before running this script?",
                        name, version)
          : fmt::format("Allow Ostrel to sync Python dependencies for skill '{}' in the current chat session runtime "
                        "before running this script?",
                        name);
  // Read for its errors; the approval rules decide from the packages alone.
  if (auto install = runtime::workspace_sync_plan_requires_package_install(*plan); !install)
    return std::unexpected(install.error());
  auto declined = approve(context, {.key_suffix = "::run::workspace-runtime",
                                    .question = question,
                                    .proposal = build_workspace_skill_runtime_sync_proposal(name, version, dependencies),
                                    .dependencies = dependencies,
                                    .managed_python_ready = available});
  if (!declined) return std::unexpected(declined.error());
  if (*declined) return std::move(**declined);
  // Repeats the arguments of the plan. Keep the two calls alike, or the recorded plan would no
  // longer describe what was applied.
  auto receipt = runtime::apply_sync(context.workspace, version, {}, dependencies);
  if (!receipt) return std::unexpected(receipt.error());
  // Uses the combined list of the receipt, which may differ from the dependencies of this skill.
  if (auto trusted = persist_managed_runtime_trust_for_safe_scope(receipt->combined_dependencies); !trusted)
    return std::unexpected(trusted.error());
  // The kind follows what the receipt says was set up; a receipt without an environment kind
  // counts as workspace_local.
  return ReadyPythonRuntime{.probe = tools::workspace_probe(receipt->python_path, version),
                            .runtime_sync = Json{{"manifest", summary},
                                                 {"mode", "workspace"},
                                                 {"plan", plan->to_json()},
                                                 {"receipt", record_json(*receipt)},
                                                 {"status", "applied"}},
                            .kind = python_runtime_kind_for_workspace_env_kind_option(receipt->runtime_env_kind)};
}

}  // namespace

// These names are also the strings the parser below compares with, so a renamed workspace kind has
// to change in both places.
std::string_view python_runtime_kind_name(PythonRuntimeKind kind) {
  switch (kind) {
    case PythonRuntimeKind::workspace_shared: return "workspace_shared";
    case PythonRuntimeKind::workspace_system_python: return "workspace_system_python";
    case PythonRuntimeKind::skill_system_python: return "skill_system_python";
    // Breaks out to the final return, so a value outside the enumerators also gets a name and the
    // function returns on every path.
    case PythonRuntimeKind::workspace_local: break;
  }
  return "workspace_local";
}

std::string_view python_runtime_run_mode(PythonRuntimeKind kind) {
  // Only the isolated skill environment is "managed_skill". A skill that runs in the session
  // workspace is "managed_default", like a script without a skill.
  return kind == PythonRuntimeKind::skill_system_python ? "managed_skill" : "managed_default";
}

PythonRuntimeKind python_runtime_kind_for_workspace_env_kind(std::string_view mode) {
  if (mode == "workspace_shared") return PythonRuntimeKind::workspace_shared;
  if (mode == "workspace_system_python") return PythonRuntimeKind::workspace_system_python;
  // Any unknown string becomes workspace_local. That includes "skill_system_python", so the name
  // function and this one do not undo each other for that kind.
  return PythonRuntimeKind::workspace_local;
}

PythonRuntimeKind python_runtime_kind_for_workspace_env_kind_option(const std::optional<std::string>& mode) {
  return mode ? python_runtime_kind_for_workspace_env_kind(*mode) : PythonRuntimeKind::workspace_local;
}

Access resolve_default_python_runtime(const PythonRuntimeContext& context) {
  auto active = runtime::resolve_workspace_python_runtime(context.workspace);
  if (!active) return std::unexpected(active.error());
  const std::string version = runtime::managed_python_version();
  // An existing workspace environment is taken as it is, without a question, and no sync record is
  // filled in. The version given to the probe is the configured managed one, not one read from the
  // interpreter.
  if (*active)
    return ReadyPythonRuntime{.probe = tools::workspace_probe((*active)->first, version),
                              .kind = python_runtime_kind_for_workspace_env_kind((*active)->second)};

  auto available = runtime::managed_python_available(version);
  if (!available) return std::unexpected(available.error());
  // One empty list stands for "no packages" in the proposal, the remember option and the trust
  // call.
  static const std::vector<std::string> no_packages;
  const Json proposal = build_runtime_bootstrap_proposal({.action = "ensure_workspace_env",
                                                          .workspace = context.workspace,
                                                          .python_version = version,
                                                          .dependencies = no_packages,
                                                          .managed_python_ready = *available});
  // The wording depends on whether the managed Python is already there: if so, only the session
  // runtime is prepared, otherwise the user also agrees to an install.
  const std::string question =
      *available ? fmt::format("Allow Ostrel to prepare the current session runtime using existing managed Python {} "
                               "before running this script?",
                               version)
                 : fmt::format("Allow Ostrel to install managed Python {} and prepare the current session runtime "
                               "before running this script?",
                               version);
  auto declined = approve(context, {.key_suffix = "::run::default-runtime",
                                    .question = question,
                                    .proposal = proposal,
                                    .remember_option = build_runtime_session_remember_option(context.workspace, version,
                                                                                             no_packages),
                                    .managed_python_ready = *available});
  if (!declined) return std::unexpected(declined.error());
  if (*declined) return std::move(**declined);

  // Goes from the bootstrap to the interpreter to the workspace environment and stops at the first
  // error. Steps already done are not undone here.
  auto bootstrap = runtime::ensure_bootstrap();
  if (!bootstrap) return std::unexpected(bootstrap.error());
  auto python = runtime::ensure_python(version);
  if (!python) return std::unexpected(python.error());
  auto env = runtime::ensure_workspace_env(context.workspace, version);
  if (!env) return std::unexpected(env.error());
  // Called with an empty list, since this road adds no packages; a failure still ends the call.
  if (auto trusted = persist_managed_runtime_trust_for_safe_scope(no_packages); !trusted)
    return std::unexpected(trusted.error());
  return ReadyPythonRuntime{.probe = tools::workspace_probe(env->python_path, version),
                            .runtime_sync = Json{{"bootstrap", record_json(*bootstrap)},
                                                 {"managed_python", record_json(*python)},
                                                 {"mode", "default"},
                                                 {"status", env->status},
                                                 {"workspace_env", record_json(*env)}},
                            .kind = python_runtime_kind_for_workspace_env_kind_option(env->runtime_env_kind)};
}

Access resolve_skill_python_runtime(const PythonRuntimeContext& context, const PythonRuntimeSkill& skill) {
  // A skill without a manifest states no needs of its own, so its script runs in the default
  // session runtime.
  if (!skill.manifest) return resolve_default_python_runtime(context);
  const auto& manifest = *skill.manifest;
  // A missing or blank version falls back to the managed one, and a given one is trimmed: " 3.11 "
  // becomes "3.11", "  " the managed version.
  const std::string version = manifest.python_version && !infra::is_all_whitespace(*manifest.python_version)
                                  ? std::string(infra::trim_whitespace(*manifest.python_version))
                                  : runtime::managed_python_version();
  const auto dependencies = trimmed_lines(manifest.dependencies);
  // Asked for the skill's version, which may differ from the managed default. The answer is only
  // passed on to the question; an unavailable version does not stop the call here.
  auto available = runtime::managed_python_available(version);
  if (!available) return std::unexpected(available.error());
  if (manifest.isolated_env)
    return resolve_isolated_skill_runtime(context, skill.name, version, dependencies, *available);
  // Summarises the manifest values as written, before trimming and the version fallback, so the
  // summary may differ from the values used for the sync.
  const Json summary = skill_runtime_block_summary(manifest.python_version, manifest.dependencies, manifest.isolated_env);
  return resolve_session_skill_runtime(context, skill.name, version, dependencies, *available, summary);
}

Access resolve_python_runtime_access(const PythonRuntimeContext& context,
                                     const std::optional<PythonRuntimeSkill>& skill) {
  // No skill and a skill without a manifest end on the same default road; only a skill with a
  // manifest can lead to an isolated environment.
  return skill ? resolve_skill_python_runtime(context, *skill) : resolve_default_python_runtime(context);
}

}  // namespace ostrel::chat
