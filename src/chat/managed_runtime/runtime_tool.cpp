/*
 * Runs the `runtime` tool: a call's arguments, workspace, Python version and readiness are
 * gathered into a `Prepared`, then the action name picks the branch. Status, freeze and plan_sync
 * answer without asking, while the other actions check the working location and get an approval
 * before they make their change. apply_sync and rebuild share one path that plans, asks and
 * applies, and that may also ask about source builds while planning. A declined approval comes
 * back as a successful payload, whereas an error string ends the call at the step that failed.
 * Trust is saved only after the whole change has succeeded.
 */
#include "chat/managed_runtime/runtime_tool.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chat/requests/execution_context.hpp"
#include "chat/tool_calls/builtin_tool_definition.hpp"
#include "chat/managed_runtime/managed_runtime.hpp"
#include "chat/approvals/approval_gate.hpp"
#include "chat/managed_runtime/managed_runtime_approval.hpp"
#include "chat/managed_runtime/runtime_action_proposals.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/uv_command.hpp"
#include "runtime/runtime_manager/workspace_runtime.hpp"
#include "runtime/runtime_manager/workspace_sync_spec.hpp"
#include "runtime/session_access.hpp"

namespace ostrel::chat {

namespace {

namespace fs = std::filesystem;
namespace rt = managed_runtime;
using infra::Json;
using Result = std::expected<Json, std::string>;

constexpr std::string_view unknown_action_error =
    "Unknown runtime action. Use 'status', 'ensure_bootstrap', 'ensure_python', 'ensure_workspace_env', "
    "'plan_sync', 'apply_sync', 'freeze', or 'rebuild'";
constexpr std::string_view rebuild_unavailable_error =
    "RUNTIME_REBUILD_UNAVAILABLE: no manifest found for the current session runtime";

// What every action works from once the common steps are done.
struct Prepared {
  // Held by reference, so a `Prepared` must not outlive the tool call it was built from. The
  // helpers read the ids, the app, the manager and the stop signal through it.
  const ChatToolCall& call;
  fs::path workspace;
  std::string python_version;
  std::vector<std::string> dependencies;
  std::vector<std::string> skill_dependencies;
  // True only of `python_version` above; a rebuild takes its version from the manifest and has to
  // look again.
  bool managed_python_ready = false;
};

// The last return serves rebuild, so a new action that checks the working location needs its own
// branch or it is announced as a rebuild.
std::string_view working_location_label(std::string_view action) {
  if (action == "ensure_bootstrap") return "Prepare the current session Python environment";
  if (action == "ensure_python") return "Install Python for the current session";
  if (action == "ensure_workspace_env") return "Create the managed environment for the current session";
  if (action == "apply_sync") return "Install or update Python dependencies for the current session";
  return "Rebuild the current session Python environment";
}

std::expected<void, std::string> check_working_location(const Prepared& p, std::string_view action) {
  return ensure_working_location_selected_for_mutation(p.call.manager, p.call.session_id, p.call.request_id,
                                                       p.call.tool_call_id, working_location_label(action));
}

// The result refers to the workspace and the dependency list and views the other texts instead of
// copying them. Use it while `p` and the arguments are still alive.
RuntimeActionInput action_input(const Prepared& p, std::string_view action, std::string_view version,
                                const std::vector<std::string>& dependencies, bool ready) {
  return {.action = action, .workspace = p.workspace, .python_version = version, .dependencies = dependencies,
          .managed_python_ready = ready};
}

// None to go on, or the declined payload to answer with.
std::expected<std::optional<Json>, std::string> approve(const Prepared& p, std::string_view action,
                                                        std::string_view version,
                                                        const std::vector<std::string>& dependencies, bool ready,
                                                        RuntimeMutationApproval card) {
  // `ask_before_install` is left at false, so the silent grants can apply to these requests. The
  // remember option is built from the same version and dependencies as the card, so a remembered
  // yes covers that exact set and not a later, different one.
  auto decision = request_managed_runtime_approval_if_needed(
      p.call.app, p.call.manager,
      {.session_id = p.call.session_id,
       .request_id = p.call.request_id,
       .tool_call_id = p.call.tool_call_id,
       .tool_name = "runtime",
       .target_folder = p.workspace,
       .action = action,
       .dependencies = dependencies,
       .question = std::move(card.question),
       .proposal = std::move(card.proposal),
       .remember_option = build_runtime_session_remember_option(p.workspace, version, dependencies),
       .managed_python_ready = ready});
  if (!decision) return std::unexpected(decision.error());
  // A decline is a value, not an error, so callers test twice: first the expected for a failure,
  // then the optional inside it for a payload to return.
  if (decision->declined) return decision->declined;
  // Approved, but nothing may change once the request was stopped.
  if (auto live = fail_if_cancelled(p.call.stop); !live) return std::unexpected(live.error());
  return std::nullopt;
}

// Location check, card and approval of the three actions that install no package.
std::expected<std::optional<Json>, std::string> approve_setup(const Prepared& p, std::string_view action) {
  // Comes before the card, so a failed location check ends the call without asking for approval.
  if (auto ready = check_working_location(p, action); !ready) return std::unexpected(ready.error());
  // The input built below keeps a reference to the list, so it needs a named object rather than a
  // temporary; one shared empty list serves the three setup actions.
  static const std::vector<std::string> no_dependencies;
  auto card = build_runtime_mutation_approval(
      action_input(p, action, p.python_version, no_dependencies, p.managed_python_ready));
  return approve(p, action, p.python_version, no_dependencies, p.managed_python_ready, std::move(card));
}

// The change is made: a failed trust save is reported beside the result, not
// instead of it.
Json with_trust_saved(Json result, const std::vector<std::string>& dependencies) {
  // Called once the change stands. Returning the error instead would make a finished change look
  // failed to the caller.
  auto trusted = persist_managed_runtime_trust_for_safe_scope(dependencies);
  if (trusted) return result;
  infra::log_args("WARN", "[runtime] The change was made; saving the managed runtime trust failed: {}",
                  trusted.error());
  const std::string warning =
      fmt::format("The change was made, but saving the managed runtime trust failed: {}", trusted.error());
  // A key can only be added to an object, so any other result is wrapped under "result" first.
  if (!result.is_object()) return Json{{"result", std::move(result)}, {"warning", warning}};
  result["warning"] = warning;
  return result;
}

// The setup steps in the order they build on each other.
enum class SetupStep { bootstrap, python, workspace_env };

// Asks for `action`, then runs the steps up to `last`: the bootstrap's result
// as it is when that is the only step, else each step's under its name.
Result run_setup_steps(const Prepared& p, std::string_view action, SetupStep last) {
  // A failing step returns at once and the steps before it are not undone here; a later call
  // starts again from the bootstrap. Trust is saved only at the two successful exits, so a
  // half-finished setup never reaches it.
  auto approval = approve_setup(p, action);
  if (!approval) return std::unexpected(approval.error());
  if (*approval) return **approval;
  auto bootstrap = rt::ensure_bootstrap(p.call.app);
  if (!bootstrap) return std::unexpected(bootstrap.error());
  if (last == SetupStep::bootstrap) return with_trust_saved(std::move(*bootstrap), {});
  auto python = rt::ensure_python(p.call.app, p.python_version);
  if (!python) return std::unexpected(python.error());
  // The keys follow the steps that ran: ensure_python answers with `bootstrap` and
  // `managed_python`, and ensure_workspace_env adds `workspace_env`.
  Json done{{"bootstrap", std::move(*bootstrap)}, {"managed_python", std::move(*python)}};
  if (last == SetupStep::workspace_env) {
    auto env = rt::ensure_workspace_env(p.call.app, p.workspace, p.python_version);
    if (!env) return std::unexpected(env.error());
    done["workspace_env"] = std::move(*env);
  }
  return with_trust_saved(std::move(done), {});
}

Result run_ensure_workspace_env(const Prepared& p) {
  // Refused before the location check and the approval, so the user is not asked about a call that
  // cannot run.
  if (auto valid = validate_ensure_workspace_env_args(p.dependencies, p.skill_dependencies); !valid)
    return std::unexpected(valid.error());
  return run_setup_steps(p, "ensure_workspace_env", SetupStep::workspace_env);
}

Result run_plan_sync(const Prepared& p) {
  const auto merged = runtime::merge_dependency_lists(p.dependencies, p.skill_dependencies);
  // Built for "apply_sync", not "plan_sync", so the caller sees the proposal that applying the
  // same arguments would show. The merged list is for the card; the plan below gets the two lists
  // apart.
  Json proposal = build_runtime_bootstrap_proposal(
      action_input(p, "apply_sync", p.python_version, merged, p.managed_python_ready));
  auto plan = rt::plan_sync(p.call.app, {p.workspace, p.dependencies, p.skill_dependencies, p.python_version});
  if (!plan) return std::unexpected(plan.error());
  return Json{{"action", "plan_sync"},
              {"plan", std::move(*plan)},
              {"proposal", std::move(proposal)},
              {"status", "planned"},
              {"success", true}};
}

// 'a', 'a' and 'b', 'a', 'b' and 'c'.
std::string quoted_list(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The separator goes before each name but the first. With two names it is " and "; with three,
    // the second gets ", " and the last ", and ".
    if (i > 0) text += i + 1 == names.size() ? (names.size() > 2 ? ", and " : " and ") : ", ";
    text += "'" + names[i] + "'";
  }
  return text;
}

// Plans, asks and applies one sync; shared by apply_sync and rebuild. Without
// a ready flag it is asked for the sync's version once the plan stands.
// A package with no wheel stops the plan: building it runs its own code, so
// the user is asked, never the review, and a yes lets this call's uv children
// build the packages the question named and no other (inside their walls). A
// build the next plan finds asks again, naming every package the call would
// then build. None to go on without builds.
std::expected<std::optional<Json>, std::string> approve_source_build(const Prepared& p, std::string_view action,
                                                                     const std::vector<std::string>& packages) {
  const bool one = packages.size() == 1;
  // `package` is the last entry, the one that stopped the latest plan, while `packages` also holds
  // those approved in earlier rounds of this call.
  Json proposal{{"action", std::string(action)},
                {"kind", "runtime_source_build"},
                {"package", packages.back()},
                {"packages", packages},
                {"workspace", infra::path_text(p.workspace)},
                {"warning", one ? fmt::format("'{}' has no wheel for this machine. Building it from source runs the "
                                              "package's own build code on this computer.",
                                              packages.front())
                                : fmt::format("{} have no wheel for this machine. Building them from source runs the "
                                              "packages' own build code on this computer.",
                                              quoted_list(packages))}};
  // Each question of the call is an approval of its own.
  std::string approval_id = std::string(p.call.tool_call_id) + "::source-build";
  // Each further round adds one package, so the length makes the id unique: the first question for
  // call "T" is "T::source-build", the second "T::source-build-2".
  if (!one) approval_id += "-" + std::to_string(packages.size());
  // No remember option is passed. `proposal` is copied rather than moved because a declined answer
  // needs it again below.
  auto approved = request_tool_mutation_manual_approval_with_remember_option(
      p.call.app, p.call.manager, p.call.request_id, std::move(approval_id), "runtime",
      one ? fmt::format("Allow Ostrel to build the Python package '{}' from source? Building it runs the package's "
                        "own code.",
                        packages.front())
          : fmt::format("Allow Ostrel to build the Python packages {} from source? Building them runs the "
                        "packages' own code.",
                        quoted_list(packages)),
      proposal, std::nullopt);
  if (!approved) return std::unexpected(approved.error());
  // Like any other decline, this is a successful payload that the caller hands on, and no build is
  // approved.
  if (!*approved) return approval_rejected_payload(action, proposal);
  if (auto live = fail_if_cancelled(p.call.stop); !live) return std::unexpected(live.error());
  return std::nullopt;
}

// The plan comes before the general approval, so a sync that cannot be planned fails without that
// question. A call may therefore ask several times: once for each package that needs a build, then
// once for the change itself.
Result plan_approve_apply(const Prepared& p, std::string_view action, const rt::SyncRequest& sync,
                          std::optional<bool> known_ready) {
  const auto merged = runtime::merge_dependency_lists(sync.dependencies, sync.skill_dependencies);
  std::vector<std::string> approved_builds;
  // Nothing reads this variable; it matters by staying alive. Declared at function level, it
  // covers the repeated plans and also the apply step at the end, so it must not move into the
  // loop.
  std::optional<runtime::ApprovedSourceBuilds> source_builds;
  auto plan = rt::plan_sync(p.call.app, sync);
  // Each round either returns or adds one new package, so the same package is never asked about
  // twice. If the plan stops at "a", the question names "a"; if the next stops at "b", it names
  // both; if "a" comes up again, the plan's error is returned.
  while (!plan) {
    const auto package = runtime::package_needing_source_build(plan.error());
    // A refusal of a package already approved is uv's last word, not a question.
    if (!package || std::ranges::find(approved_builds, *package) != approved_builds.end())
      return std::unexpected(plan.error());
    // Worked on as a copy, so a package joins `approved_builds` only after a yes.
    std::vector<std::string> asked = approved_builds;
    asked.push_back(*package);
    auto approval = approve_source_build(p, action, asked);
    if (!approval) return std::unexpected(approval.error());
    if (*approval) return **approval;
    approved_builds = std::move(asked);
    // The earlier approval is released before the wider one takes its place, and only then is the
    // plan tried again.
    source_builds.reset();
    source_builds.emplace(approved_builds);
    plan = rt::plan_sync(p.call.app, sync);
  }
  // apply_sync passes the flag found for its own version. rebuild passes none, and the lookup then
  // uses the version of the sync.
  if (!known_ready) {
    auto available = rt::managed_python_available(sync.python_version);
    if (!available) return std::unexpected(available.error());
    known_ready = *available;
  }
  const bool ready = *known_ready;
  auto card = build_runtime_mutation_approval(action_input(p, action, sync.python_version, merged, ready));
  // Copied before the card is moved into `approve`, because the final result returns the proposal
  // too.
  Json proposal = card.proposal;
  // An error in reading the plan ends the call here, before the user is asked about the change.
  if (auto install = rt::workspace_sync_plan_requires_package_install(*plan); !install)
    return std::unexpected(install.error());
  auto approval = approve(p, action, sync.python_version, merged, ready, std::move(card));
  if (!approval) return std::unexpected(approval.error());
  if (*approval) return **approval;
  // Gets the same request that was planned, not the plan itself. The lists stay separate here; the
  // merged one is used for the card, the approval and the trust check.
  auto receipt = rt::apply_sync(p.call.app, sync);
  if (!receipt) return std::unexpected(receipt.error());
  return with_trust_saved(Json{{"action", std::string(action)},
                               {"plan", std::move(*plan)},
                               {"proposal", std::move(proposal)},
                               {"receipt", std::move(*receipt)},
                               {"status", "applied"},
                               {"success", true}},
                          merged);
}

Result run_apply_sync(const Prepared& p) {
  if (auto ready = check_working_location(p, "apply_sync"); !ready) return std::unexpected(ready.error());
  return plan_approve_apply(p, "apply_sync",
                            {p.workspace, p.dependencies, p.skill_dependencies, p.python_version},
                            p.managed_python_ready);
}

// Repeats what the manifest records, so the call's own dependencies and Python version are not
// used. The current state is read first, and without a usable manifest nothing is planned or
// asked.
Result run_rebuild(const Prepared& p) {
  if (auto ready = check_working_location(p, "rebuild"); !ready) return std::unexpected(ready.error());
  auto snapshot = runtime::freeze_workspace(p.workspace);
  if (!snapshot) return std::unexpected(snapshot.error());
  const auto member = snapshot->find("manifest");
  // A missing manifest, a null one and one that does not parse all give the same error, since none
  // of them says what to rebuild.
  if (member == snapshot->end() || member->is_null()) return std::unexpected(std::string(rebuild_unavailable_error));
  auto manifest = infra::read_json<runtime::WorkspaceRuntimeManifest>(infra::OrderedJson(*member));
  if (!manifest) return std::unexpected(std::string(rebuild_unavailable_error));
  // No ready flag is handed on, because the one in `p` belongs to the call's version, which may
  // differ from the manifest's.
  return plan_approve_apply(
      p, "rebuild",
      {p.workspace, manifest->direct_dependencies, manifest->skill_dependencies, manifest->python_version},
      std::nullopt);
}

}  // namespace

std::expected<RuntimeToolArgs, std::string> read_runtime_tool_args(const Json& input) {
  return infra::read_json<RuntimeToolArgs>(infra::OrderedJson(input));
}

std::string default_runtime_python_version() { return runtime::managed_python_version(); }

// " 3.12 " becomes "3.12", while a missing or blank version becomes the default. The text is
// otherwise not checked here.
std::string normalized_python_version(const std::optional<std::string>& version) {
  const std::string_view trimmed = version ? infra::trim_whitespace(*version) : std::string_view();
  return trimmed.empty() ? default_runtime_python_version() : std::string(trimmed);
}

std::expected<void, std::string> validate_ensure_workspace_env_args(const std::vector<std::string>& dependencies,
                                                                    const std::vector<std::string>& skill_dependencies) {
  // Both lists have to be empty; a list holding a single blank entry is refused as well.
  if (dependencies.empty() && skill_dependencies.empty()) return {};
  return std::unexpected(std::string(
      "RUNTIME_ARGS_INVALID: action='ensure_workspace_env' does not accept dependencies or skill_dependencies; use "
      "action='plan_sync' or 'apply_sync' instead"));
}

std::expected<Json, std::string> tool_runtime(const Json& input, const ChatToolCall& call) {
  auto args = read_runtime_tool_args(input);
  if (!args) return std::unexpected(fmt::format("RUNTIME_ARGS_SCHEMA_ERROR: {}", args.error()));
  // An empty id is turned into "no session" so that the lookup is not given an empty string as an
  // id.
  const std::optional<std::string> session =
      call.session_id.empty() ? std::nullopt : std::optional<std::string>(std::string(call.session_id));
  auto workspace = runtime::resolve_workspace_dir(*call.manager.sessions, session);
  if (!workspace) return std::unexpected(workspace.error());

  Prepared p{.call = call,
             .workspace = std::move(*workspace),
             .python_version = normalized_python_version(args->python_version),
             .dependencies = args->dependencies.value_or(std::vector<std::string>{}),
             .skill_dependencies = args->skill_dependencies.value_or(std::vector<std::string>{})};
  // Runs for every action, so an error here ends even a status call. A plain "not available" is no
  // error; it only changes the texts and the approval request.
  auto ready = rt::managed_python_available(p.python_version);
  if (!ready) return std::unexpected(ready.error());
  p.managed_python_ready = *ready;

  const std::string& action = args->action;
  if (action == "status") {
    auto status = runtime::workspace_status(p.workspace);
    if (!status) return std::unexpected(status.error());
    return Json(infra::write_json(*status));
  }
  // freeze, like status and plan_sync, goes around the location check and the approval. An action
  // that changes anything must go through a runner that does both.
  if (action == "freeze") return runtime::freeze_workspace(p.workspace);
  if (action == "plan_sync") return run_plan_sync(p);
  if (action == "ensure_bootstrap") return run_setup_steps(p, action, SetupStep::bootstrap);
  if (action == "ensure_python") return run_setup_steps(p, action, SetupStep::python);
  if (action == "ensure_workspace_env") return run_ensure_workspace_env(p);
  if (action == "apply_sync") return run_apply_sync(p);
  if (action == "rebuild") return run_rebuild(p);
  // Reached only after the workspace and Python lookups, so for an unknown action a failure in
  // those is reported first.
  return std::unexpected(std::string(unknown_action_error));
}

std::expected<Json, std::string> run_runtime_tool(const ToolCallContext& context) {
  // The call made from `context` is a temporary that lives until `tool_runtime` returns, which is
  // long enough for the reference kept in `Prepared`.
  return tool_runtime(context.call.input, chat_tool_call(context));
}

void register_runtime_tool(ToolHandlers& handlers) {
  handlers.add(builtin_tool_definition({.file = "runtime.json"}), run_runtime_tool);
}

}  // namespace ostrel::chat
