/*
 * Answers calls to the python tool, from argument checks to the final result or error. The entry
 * point validates the internal environment and the arguments, resolves the workspace and the
 * managed Python version into a Call, and dispatches on the action: probe reports, ensure proposes
 * or prepares the environment, run executes a script. A run moves in a fixed order through path
 * resolution, scope checks, policy and approval, runtime preparation, input resolution, execution
 * and result building. Failures travel as error strings, while a declined approval or a refusal
 * returns as an ordinary Json value. Handles registered on the call's session link the steps,
 * since later references are resolved against them.
 */
#include "chat/python/python_tool.hpp"

#include <fmt/core.h>

#include <system_error>

#include "chat/approvals/approval_gate.hpp"
#include "chat/managed_runtime/managed_runtime_approval.hpp"
#include "chat/managed_runtime/runtime_action_proposals.hpp"
#include "chat/python/python_missing_import_repair.hpp"
#include "chat/python/python_run_approval.hpp"
#include "chat/python/python_runtime.hpp"
#include "chat/tool_calls/builtin_tool_definition.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/path_status.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/records/record.hpp"
#include "infra/text/utf8.hpp"
#include "llm/structured_tool_error.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/runtime_manager/installed_packages.hpp"
#include "runtime/runtime_manager/managed_python.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/uv_bootstrap.hpp"
#include "runtime/runtime_manager/workspace_sync.hpp"
#include "runtime/script_provenance.hpp"
#include "runtime/session_access.hpp"
#include "tools/exec/unattended_confinement.hpp"
#include "tools/files/visualization_data_source_warning.hpp"
#include "tools/python/python_args.hpp"
#include "tools/python/python_output_bindings.hpp"
#include "tools/python/python_outputs.hpp"
#include "tools/python/python_probe.hpp"
#include "tools/python/python_run_args.hpp"
#include "tools/python/python_run_policy.hpp"
#include "tools/python/python_run_result.hpp"
#include "tools/python/python_script_run.hpp"

namespace ostrel::chat {

namespace fs = std::filesystem;
using infra::Json;
using Result = std::expected<Json, std::string>;

namespace {

constexpr std::string_view skill_env_prefix = "OSTREL_SKILL_";

std::string structured(std::string_view code, std::string reason, std::string_view hint, Json extra) {
  return llm::structured_runtime_error_with_extra(code, reason, hint, std::move(extra));
}

std::string system_error_text(const std::error_code& ec) { return ec.message(); }

// Stops at the first key without the prefix and names that key in the error; an empty map passes.
// The test is on the trimmed name and is case-sensitive: "OSTREL_SKILL_ROOT" passes, "PATH" is
// refused.
std::expected<void, std::string> check_extra_env(const std::map<std::string, std::string>& extra_env) {
  for (const auto& [name, value] : extra_env) {
    const std::string_view trimmed = infra::trim_whitespace(name);
    if (trimmed.size() < skill_env_prefix.size() || !trimmed.starts_with(skill_env_prefix))
      return std::unexpected(fmt::format("PYTHON_INTERNAL_ENV_SCHEMA_ERROR: unsupported internal env key '{}'", trimmed));
  }
  return {};
}

// Creates the folder with its parents unless it exists; "<prefix>: <error>" otherwise.
std::expected<void, std::string> make_folder(const fs::path& folder, std::string_view prefix) {
  std::error_code ec;
  // A failed existence check reads as "not there" and goes on to creation, which then reports the
  // error. Whatever already exists at the path is accepted, a plain file too, so a caller that
  // needs a directory must test for one afterwards, as run_script does for the working folder.
  if (fs::exists(folder, ec)) return {};
  if (auto made = infra::create_folders(folder); !made)
    return std::unexpected(fmt::format("{}: {}", prefix, infra::file_error_text(made.error())));
  return {};
}

// For paths the run cannot go on without: a failure becomes an error that starts with the prefix,
// so the answer tells which path it was. Where a missing path is tolerable, canonical_if_possible
// is used instead.
std::expected<fs::path, std::string> canonical_or(const fs::path& path, std::string_view prefix) {
  std::error_code ec;
  auto canonical = infra::canonical_path(path, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", prefix, system_error_text(ec)));
  return canonical;
}

// Drops the reason for a failure; callers treat an empty result as "no such root" and carry on.
std::optional<fs::path> canonical_if_possible(const fs::path& path) {
  std::error_code ec;
  auto canonical = infra::canonical_path(path, ec);
  if (ec) return std::nullopt;
  return canonical;
}

// An empty list of roots gives false, so a scope without roots admits no path.
bool within_any(const fs::path& path, const std::vector<fs::path>& roots) {
  for (const auto& root : roots)
    if (infra::path_starts_with(path, root)) return true;
  return false;
}

// Picks the hint by the literal start of the reference: "@skill_workspace/a.py" points to
// @skillws, "@skill/a.py" to @skillfs, and anything else, such as "@session/scripts/a.py" or a
// bare "@skill", gets the general advice to create the script first.
std::string_view missing_script_hint(std::string_view script_ref) {
  if (script_ref.size() >= 17 && script_ref.starts_with("@skill_workspace/"))
    return "Use @skillws:<name>/... for writable loaded-skill files. Bundled skill scripts live under "
           "@skillfs:<name>/scripts/....";
  if (script_ref.size() >= 7 && script_ref.starts_with("@skill/"))
    return "Use @skillfs:<name>/scripts/... for bundled loaded-skill scripts. @skill/... is not a stable path handle.";
  return "Create the session script first via files.write, or use an existing bundled skill script under "
         "@skillfs:<name>/scripts/... before retrying python.run.";
}

// The handle part of the reference (before its first "/") is "@skill" or "@skill_workspace".
bool is_unstable_skill_handle(std::string_view script_ref) {
  // Without a "/" the search gives npos and the whole reference is taken as the handle.
  // "@skill/x.py" yields "@skill" and matches; "@skillfs:demo/x.py" yields "@skillfs:demo" and
  // does not.
  const std::string_view handle = infra::trim_whitespace(script_ref.substr(0, script_ref.find('/')));
  return handle == "@skill" || handle == "@skill_workspace";
}

// What the actions share for one tool call. The context and options are references to the caller's
// objects, so a Call must not outlive the invocation that made it. The managed Python flag is a
// reading taken before dispatch, and run_ensure takes a new one before it asks for approval.
struct Call {
  const ToolCallContext& context;
  const PythonToolInternalOptions& options;
  fs::path workspace;
  std::string python_version;
  bool managed_python_ready = false;
};

Result run_probe(const Call& call) { return tools::probe_workspace_runtime(call.workspace); }

// Without auto_install this installs nothing: it returns the current probe together with a
// proposal, marked "proposal_required". With it, the order is working location, approval, uv,
// interpreter, workspace environment, then the trust record.
Result run_ensure(const Call& call, bool auto_install) {
  // One empty list serves the proposal, the approval's remember option and the trust record, so
  // they all describe the same request: a bare environment with no packages.
  static const std::vector<std::string> no_dependencies;
  const RuntimeActionInput proposal_input{.action = "ensure_workspace_env",
                                          .workspace = call.workspace,
                                          .python_version = call.python_version,
                                          .dependencies = no_dependencies,
                                          .managed_python_ready = call.managed_python_ready};
  if (!auto_install) {
    auto probe = tools::probe_workspace_runtime(call.workspace);
    if (!probe) return std::unexpected(probe.error());
    return Json{{"action", "ensure"},
                {"installed", false},
                {"message", "Managed Ostrel runtime is available through approval-first bootstrap."},
                {"proposal", build_runtime_bootstrap_proposal(proposal_input)},
                {"runtime_status", std::move(*probe)},
                {"status", "proposal_required"}};
  }
  const auto& ctx = call.context;
  // Comes before the approval request, so a call that has no settled working location ends here
  // without showing an approval.
  if (auto ready = ensure_working_location_selected_for_mutation(ctx.manager, ctx.session_id, ctx.request_id,
                                                                 ctx.call.id,
                                                                 "Prepare Python environment and install dependencies");
      !ready)
    return std::unexpected(ready.error());
  // Read again because the value in the call dates from before the working location step. The card
  // and the approval request both get this newer value, which keeps them in agreement.
  auto available = runtime::managed_python_available(call.python_version);
  if (!available) return std::unexpected(available.error());
  RuntimeActionInput input = proposal_input;
  input.managed_python_ready = *available;
  auto card = build_runtime_mutation_approval(input);
  auto decision = request_managed_runtime_approval_if_needed(
      ctx.app, ctx.manager,
      {.session_id = ctx.session_id,
       .request_id = ctx.request_id,
       .tool_call_id = ctx.call.id,
       .tool_name = "python",
       .target_folder = call.workspace,
       .action = "ensure",
       .question = std::move(card.question),
       .proposal = std::move(card.proposal),
       .remember_option = build_runtime_session_remember_option(call.workspace, call.python_version, no_dependencies),
       .managed_python_ready = *available});
  if (!decision) return std::unexpected(decision.error());
  // A decline is a normal answer and returns the payload prepared by the approval step; only a
  // failure of the approval itself was an error above.
  if (decision->declined) return std::move(*decision->declined);
  // The steps build on each other: uv first, then the interpreter, then the environment made for
  // that version. The first error ends the sequence, and nothing here undoes what earlier steps
  // did, so a retry may find part of the work done.
  auto bootstrap = runtime::ensure_bootstrap();
  if (!bootstrap) return std::unexpected(bootstrap.error());
  auto python = runtime::ensure_python(call.python_version);
  if (!python) return std::unexpected(python.error());
  auto env = runtime::ensure_workspace_env(call.workspace, call.python_version);
  if (!env) return std::unexpected(env.error());
  // Recorded only after all three steps succeeded, so a failed preparation leaves no trust behind.
  // If the recording fails the answer is an error, although the environment itself is already in
  // place.
  if (auto trusted = persist_managed_runtime_trust_for_safe_scope(no_dependencies); !trusted)
    return std::unexpected(trusted.error());
  return Json{{"action", "ensure"},
              {"bootstrap", Json(infra::write_json(*bootstrap))},
              {"managed_python", Json(infra::write_json(*python))},
              {"status", env->status},
              {"success", true},
              {"workspace_env", Json(infra::write_json(*env))}};
}

// The session state the skill lookup reads: the stored one with this call's part.
runtime::SessionState session_for_lookup(const ToolCallContext& ctx) {
  // A session without an id, or one that is not found, leaves this default state in use rather
  // than causing an error.
  runtime::SessionState state;
  if (!ctx.session_id.empty())
    state = runtime::find_session_state(*ctx.manager.sessions, std::string(ctx.session_id)).value_or(state);
  // Assigning through the base reference replaces only the ToolSessionState part and keeps the
  // other stored fields. The lookup thereby sees this call's own tool state, not the stored copy
  // of it. The result is a separate value, so changes to it do not reach the stored session.
  static_cast<runtime::ToolSessionState&>(state) = ctx.session;
  return state;
}

// The walls of a run without the user's word, for one interpreter: the
// session's walls with the skill's folder, the interpreter's environment and
// the installation it links to runnable, a private temporary folder, and the
// ruleset built for that interpreter.
struct RunWalls {
  // The interpreter path the walls were made for, empty if the probe had none. run_script compares
  // it with the runtime it finally gets before it reuses walls made ahead.
  fs::path interpreter;
  tools::UnattendedRun unattended;
  std::shared_ptr<const infra::ReadyRuleset> ruleset;
};

// Collects the runnable folders, prepares the confinement from them and then builds the ruleset
// from that confinement. Only a failed preparation is reported as an error. It is called either
// during the package check or just before the run, with the same inputs apart from the probe.
std::expected<RunWalls, std::string> prepare_run_walls(const runtime::ToolSessionState& session,
                                                       const std::optional<fs::path>& skill_root,
                                                       const fs::path& workspace, const tools::PythonProbe& probe,
                                                       const fs::path& cwd) {
  std::vector<fs::path> runnable;
  if (skill_root) runnable.push_back(*skill_root);
  // Two steps up from the executable give the environment's root: "/ws/env/bin/python" gives
  // "/ws/env".
  if (probe.path) runnable.push_back(probe.path->parent_path().parent_path());
  // The executable in an environment is often a link, so the root of its target is needed as well:
  // a link to "/opt/py/bin/python3" adds "/opt/py". If the path cannot be resolved, this root is
  // left out and the preparation goes on.
  if (auto interpreter = probe.path ? canonical_if_possible(*probe.path) : std::nullopt)
    runnable.push_back(interpreter->parent_path().parent_path());
  runnable.push_back(workspace);
  auto prepared = tools::prepare_unattended_run(session, runnable);
  if (!prepared) return std::unexpected(prepared.error());
  // Needs the confinement that the return statement below moves away, so the ruleset has to be
  // built first.
  auto ruleset = tools::python_run_ruleset_ahead(
      {.probe = probe, .cwd = cwd, .confinement = prepared->confinement});
  return RunWalls{.interpreter = probe.path.value_or(fs::path()), .unattended = std::move(*prepared),
                  .ruleset = std::move(ruleset)};
}

// Approval comes before runtime preparation, so a declined script causes no environment work. The
// skill workspace and the working folder are created earlier, because the path checks look at them
// on disk; they stay in place when the run is refused later.
Result run_script(const Call& call, const tools::PythonArgs& args) {
  const auto& ctx = call.context;
  auto& session = ctx.session;
  // Tests the arguments as they were sent, before any folder is made or handle registered.
  if (auto legacy = tools::reject_legacy_python_run_fields(sent_arguments(ctx)); !legacy)
    return std::unexpected(legacy.error());
  // A reference of only whitespace trims to empty and is answered like a missing one.
  const std::string script_ref = args.script_ref ? std::string(infra::trim_whitespace(*args.script_ref)) : std::string();
  if (script_ref.empty())
    return std::unexpected(structured(
        "PATH_HANDLE_REQUIRED", "python.run requires script_ref",
        "Use @session/scripts/... for session scripts or @skillfs:<name>/scripts/... for bundled loaded-skill scripts. "
        "Use @skillws:<name>/... for writable copies plus cwd/output paths.",
        Json{{"message",
              "python.run requires script_ref (for example '@session/scripts/demo.py', "
              "'@skillfs:qfd-analysis/scripts/qfd_pipeline.py', or a writable copy like "
              "'@skillws:qfd-analysis/scripts/generated.py')"}}));

  // A skill context supplied by the caller wins, and the session is searched only without one. The
  // value can still be empty afterwards, which means a run that involves no skill.
  std::optional<tools::SkillPythonContext> skill = call.options.skill_context;
  if (!skill) {
    auto found = resolve_python_skill_context_for_ref(session_for_lookup(ctx), script_ref);
    if (!found) return std::unexpected(found.error());
    skill = std::move(*found);
  }
  if (auto ready = ensure_working_location_selected_for_mutation(ctx.manager, ctx.session_id, ctx.request_id,
                                                                 ctx.call.id,
                                                                 "Run Python script in the current session folder");
      !ready)
    return std::unexpected(ready.error());
  // Must precede the resolution of script_ref and cwd_ref below, which looks handles up in this
  // session. The bundled folder is registered as read-only and the workspace as writable, and both
  // registrations outlast the turn.
  if (skill) {
    if (auto made = make_folder(skill->workspace_dir, "Failed to prepare skill workspace"); !made)
      return std::unexpected(made.error());
    runtime::register_path_handle(session, runtime::skill_named_path_handle(skill->skill_name),
                                  {.resolved_path = skill->skill_root, .kind = runtime::PathHandleKind::skill,
                                   .readable = true, .writable = false, .expires_with_turn = false});
    runtime::register_path_handle(session, runtime::skill_named_workspace_handle(skill->skill_name),
                                  {.resolved_path = skill->workspace_dir,
                                   .kind = runtime::PathHandleKind::skill_workspace, .readable = true,
                                   .writable = true, .expires_with_turn = false});
  }

  // The script and the working folder.
  const auto missing_script = [&] {
    return std::unexpected(structured("PATH_HANDLE_SCOPE_VIOLATION",
                                      fmt::format("script_ref '{}' did not resolve to an existing file", script_ref),
                                      missing_script_hint(script_ref), Json{{"script_ref", script_ref}}));
  };
  auto resolved_script = runtime::resolve_handle_ref(session, script_ref, runtime::FsPathIntent::read);
  // "@skill" and "@skill_workspace" are never registered: a script named
  // through them is a missing script, answered with this tool's own hint.
  if (!resolved_script && is_unstable_skill_handle(script_ref)) return missing_script();
  if (!resolved_script) return std::unexpected(resolved_script.error());
  std::error_code ec;
  // Also false for a folder and when the status check itself fails, so both are answered as a
  // missing script.
  if (!fs::is_regular_file(*resolved_script, ec)) return missing_script();
  auto script = canonical_or(*resolved_script, "script path");
  if (!script) return std::unexpected(script.error());
  auto scope = tools::determine_python_run_scope(*script, session, skill ? &*skill : nullptr);
  if (!scope) return std::unexpected(scope.error());
  // A blank cwd_ref counts as omitted. The default then depends on the script's scope, which is
  // why the scope is determined first.
  const std::string cwd_ref =
      args.cwd_ref && !infra::is_all_whitespace(*args.cwd_ref)
          ? std::string(infra::trim_whitespace(*args.cwd_ref))
          : tools::default_python_cwd_ref(scope->is_skill_scope,
                                          skill ? std::optional<std::string>(skill->skill_name) : std::nullopt);
  // Judges the text of the reference before it is resolved, so a disallowed one never leads to a
  // folder being created.
  if (auto allowed = tools::ensure_python_cwd_ref_allowed(cwd_ref); !allowed)
    return std::unexpected(structured("PATH_HANDLE_SCOPE_VIOLATION", allowed.error(),
                                      "Use @session/... for session work or @skillws:<name>/... for loaded-skill work.",
                                      Json{{"cwd_ref", cwd_ref}}));
  // Asks for write intent, unlike the script, which only has to be readable.
  auto resolved_cwd = runtime::resolve_handle_ref(session, cwd_ref, runtime::FsPathIntent::write);
  if (!resolved_cwd) return std::unexpected(resolved_cwd.error());
  if (auto made = make_folder(*resolved_cwd, "Failed to create cwd"); !made) return std::unexpected(made.error());
  // make_folder accepts anything that exists, so a reference to a plain file is caught only here.
  if (!fs::is_directory(*resolved_cwd, ec))
    return std::unexpected(structured(
        "PATH_HANDLE_SCOPE_VIOLATION",
        fmt::format("cwd_ref '{}' resolved to non-directory '{}'", cwd_ref, infra::path_text(*resolved_cwd)),
        "Point cwd_ref at a writable directory under @session/... or @skillws:<name>/....", Json{{"cwd_ref", cwd_ref}}));
  auto cwd = canonical_or(*resolved_cwd, "cwd path");
  if (!cwd) return std::unexpected(cwd.error());
  // The script and the working folder are each compared with the allowed roots in canonical form,
  // and the same canonical paths go to the policy and the run, so what was checked is what gets
  // used.
  if (!within_any(*script, scope->allowed_roots))
    return std::unexpected(structured(
        "PATH_HANDLE_SCOPE_VIOLATION",
        fmt::format("script_ref '{}' resolved outside allowed roots ('{}')", script_ref, infra::path_text(*script)),
        "Use a session-scoped script handle or a loaded-skill named handle for python.run.",
        Json{{"script_ref", script_ref}}));
  if (!within_any(*cwd, scope->allowed_roots))
    return std::unexpected(structured(
        "PATH_HANDLE_SCOPE_VIOLATION",
        fmt::format("cwd_ref '{}' resolved outside allowed roots ('{}')", cwd_ref, infra::path_text(*cwd)),
        "Keep cwd_ref inside the same allowed session/skill scope as the script.", Json{{"cwd_ref", cwd_ref}}));
  auto session_root = canonical_or(session.session_dir, "session root");
  if (!session_root) return std::unexpected(session_root.error());
  // Unlike the session root, a skill root that cannot be resolved is not an error; the policy
  // simply receives none.
  const auto skill_root = skill ? canonical_if_possible(skill->skill_root) : std::nullopt;
  const auto skill_workspace_root = skill ? canonical_if_possible(skill->workspace_dir) : std::nullopt;

  // Provenance, policy and approval.
  const auto provenance = runtime::get_script_provenance(session, *script);
  // Stays false when there is no provenance record, and the file is then not hashed. With a
  // record, a script edited since then has another digest and also gives false, while a failure to
  // compute the hash ends the run.
  bool hash_matches = false;
  if (provenance) {
    auto hash = runtime::compute_file_sha256_hex(*script);
    if (!hash) return std::unexpected(hash.error());
    hash_matches = *hash == provenance->content_sha256;
  }
  // The skill source has three states: none without a skill, true for a user skill, false for
  // another skill. The skill-run flag follows the script's scope instead, so a session script can
  // be judged with a skill present and the flag false.
  const auto decision = tools::evaluate_python_run_policy(
      {.session_root = *session_root,
       .skill_root = skill_root,
       .skill_workspace_root = skill_workspace_root,
       .script_ref = script_ref,
       .cwd_ref = cwd_ref,
       .script_path = *script,
       .cwd_path = *cwd,
       .allowed_roots = scope->allowed_roots,
       .skill_source = skill ? std::optional<bool>(skill->is_user_skill) : std::nullopt,
       .provenance = provenance,
       .is_skill_run = scope->is_skill_scope,
       .provenance_hash_matches = hash_matches});
  // Yields either a refusal payload or who approved the run, and the approver decides below
  // whether the run is confined.
  auto authorized = authorize_python_run(ctx.app, ctx.manager, ctx.session_id, ctx.request_id, ctx.call.id, decision,
                                         *script);
  if (!authorized) return std::unexpected(authorized.error());
  if (auto* refusal = std::get_if<Json>(&*authorized)) return std::move(*refusal);
  // Only a run approved by the system, not by the user, gets the session's walls.
  const bool confined = std::get<tools::RunApprover>(*authorized) == tools::RunApprover::system;

  // The runtime and the run's inputs.
  if (scope->is_skill_scope && !skill)
    return std::unexpected(std::string("SKILL_RUNTIME_SCOPE_ERROR: skill-scoped script missing skill context"));
  // Filled by the script's scope, not by the mere presence of a skill: a session script with a
  // skill context still takes the default runtime.
  std::optional<PythonRuntimeSkill> runtime_skill;
  if (scope->is_skill_scope) runtime_skill = PythonRuntimeSkill{.name = skill->skill_name, .manifest = skill->manifest};
  // A confined run's walls are made while the runtime's package check runs,
  // for the interpreter it checks; a failed check drops them at once, and
  // they serve only a runtime taken as it stood when that check passed.
  std::optional<std::expected<RunWalls, std::string>> walls_ahead;
  // Declared after walls_ahead because its callbacks write there by reference; on an early return
  // it is destroyed first, while its target still exists.
  std::optional<runtime::BesidePackageCheck> beside_check;
  if (confined)
    beside_check.emplace(
        [&](const fs::path& python) {
          // Dropping the earlier value before the new one is built means two sets of walls are
          // never held at once if the check runs again.
          walls_ahead.reset();
          walls_ahead = prepare_run_walls(session, skill_root, call.workspace,
                                          tools::workspace_probe(python, call.python_version), *cwd);
        },
        [&](bool passed) {
          if (!passed) walls_ahead.reset();
        });
  auto access = resolve_python_runtime_access({.app = ctx.app,
                                               .manager = ctx.manager,
                                               .session_id = ctx.session_id,
                                               .request_id = ctx.request_id,
                                               .tool_call_id = ctx.call.id,
                                               .workspace = call.workspace},
                                              runtime_skill);
  // Ends the registration before walls_ahead is read below, since its callbacks write to that
  // variable.
  beside_check.reset();
  if (!access) return std::unexpected(access.error());
  if (auto* refusal = std::get_if<Json>(&*access)) return std::move(*refusal);
  ReadyPythonRuntime ready = std::get<ReadyPythonRuntime>(std::move(*access));
  // Walls made ahead are kept only if the runtime was not synced, has a path, and is the very
  // interpreter they were made for. A failed attempt is dropped as well, without an error, and the
  // walls are then prepared afresh just before the run. For example, walls for
  // "/ws/env/bin/python" do not serve a skill that ends up on "/opt/py/bin/python3".
  if (walls_ahead && (ready.runtime_sync || !ready.probe.path || !*walls_ahead ||
                      (*walls_ahead)->interpreter != *ready.probe.path))
    walls_ahead.reset();

  const std::uint64_t timeout = tools::clamp_python_timeout_sec(args.timeout_sec);
  auto resolved_args = tools::resolve_python_run_args_from_handles(session, args.args);
  if (!resolved_args) return std::unexpected(tools::wrap_python_run_arg_resolution_error(resolved_args.error()));
  // Resolved with the bindings found in the arguments at hand, then appended to them, so argument
  // bindings come first in the combined list.
  auto declared = tools::resolve_python_declared_output_bindings(session, args.outputs, resolved_args->output_bindings);
  if (!declared) return std::unexpected(tools::wrap_python_run_arg_resolution_error(declared.error()));
  std::vector<tools::PythonRunOutputBinding> bindings = resolved_args->output_bindings;
  bindings.insert(bindings.end(), declared->begin(), declared->end());
  const std::optional<std::string> output_dir_ref =
      args.output_dir_ref && !infra::is_all_whitespace(*args.output_dir_ref)
          ? std::optional<std::string>(std::string(infra::trim_whitespace(*args.output_dir_ref)))
          : std::nullopt;
  // One argument with write intent is enough to signal output, even if no output was declared.
  bool has_write_args = false;
  for (const auto& arg : args.args)
    has_write_args = has_write_args || arg.path_intent == runtime::FsPathIntent::write;
  const bool output_signal = output_dir_ref || !bindings.empty() || has_write_args;
  // An explicit mode wins. Otherwise an output folder, a binding or a write argument gives
  // artifact_optional, while a call with only read arguments and no outputs gives compute_only.
  const tools::PythonArtifactMode mode =
      args.artifact_mode.value_or(output_signal ? tools::PythonArtifactMode::artifact_optional
                                                : tools::PythonArtifactMode::compute_only);
  // Required artifacts with no place named for them could not be verified, so the call is refused
  // before the script runs.
  if (mode == tools::PythonArtifactMode::artifact_required && !output_signal)
    return std::unexpected(tools::artifact_required_missing_contract_error(script_ref, cwd_ref, output_dir_ref));
  auto output_dir = tools::resolve_python_output_dir(session, output_dir_ref);
  if (!output_dir) return std::unexpected(output_dir.error());
  // The outer value reports failure, the inner one whether a folder was asked for at all. The
  // folder is created first and then replaced by its canonical path, which the snapshot, the run
  // and the result share.
  if (*output_dir) {
    if (auto made = make_folder(**output_dir, "Failed to prepare output_dir_ref"); !made)
      return std::unexpected(made.error());
    auto canonical = canonical_or(**output_dir, "output_dir_ref path");
    if (!canonical) return std::unexpected(canonical.error());
    *output_dir = std::move(*canonical);
  }
  if (auto prepared = tools::prepare_python_output_binding_parent_dirs(bindings); !prepared)
    return std::unexpected(prepared.error());
  // Taken before the script starts, so the result can tell files that were already there from
  // those the run leaves. It stays empty when no output folder was given.
  tools::OutputDirSnapshot before;
  if (*output_dir) {
    auto snapshot = tools::snapshot_output_dir_files(**output_dir);
    if (!snapshot) return std::unexpected(snapshot.error());
    before = std::move(*snapshot);
  }
  std::optional<std::string> script_warning;
  // The warning is advisory: a script that cannot be read here just yields none, and the run goes
  // ahead.
  if (auto text = infra::read_file_to_string(*script))
    script_warning = tools::visualization_data_source_warning_for_script_content(session, *script, *text);

  // The run, at most one repair and one rerun. A script the system approved
  // runs inside the session's walls (its skill's folder and the interpreter's
  // readable), in a private temporary folder.
  tools::PythonScriptRunRequest request{.probe = ready.probe,
                                        .script = *script,
                                        .args = resolved_args->argv,
                                        .cwd = *cwd,
                                        .timeout_secs = timeout,
                                        .output_dir = *output_dir,
                                        .bindings = bindings,
                                        .extra_env = call.options.extra_env};
  // Kept in function scope because the request uses its confinement for the first run and for a
  // possible rerun; releasing it earlier would take away what both depend on.
  std::optional<tools::UnattendedRun> unattended;
  if (confined) {
    // Reached without walls when none were made ahead or they were dropped above. This time the
    // actual runtime's probe is used, and a failure ends the run instead of letting it start
    // unconfined.
    if (!walls_ahead) walls_ahead = prepare_run_walls(session, skill_root, call.workspace, ready.probe, *cwd);
    if (!*walls_ahead) return std::unexpected(walls_ahead->error());
    unattended = std::move((*walls_ahead)->unattended);
    request.confinement = unattended->confinement;
    request.ruleset_ahead = std::move((*walls_ahead)->ruleset);
    walls_ahead.reset();
    if (!request.extra_env) request.extra_env.emplace();
    // Overwrites an entry of the same name from the caller, so the values of the confined
    // environment win.
    for (auto& [name, value] : unattended->environment()) (*request.extra_env)[name] = value;
  }
  // An error here means the execution itself failed. A script that ran and exited with a nonzero
  // code is still a value and may be repaired below.
  auto run = tools::execute_python_script_once(request, ctx.stop);
  if (!run) return std::unexpected(run.error());
  std::optional<Json> repair_record;
  if (run->exit_code != 0) {
    // Three outcomes are possible: a refusal, which is returned in place of the script's failure;
    // a repair, which leads to a rerun; or neither, in which case the first run's failure stands.
    auto repair = maybe_repair_missing_import({.app = ctx.app,
                                               .manager = ctx.manager,
                                               .session_id = ctx.session_id,
                                               .request_id = ctx.request_id,
                                               .tool_call_id = ctx.call.id,
                                               .workspace = call.workspace,
                                               .runtime_env_kind = python_runtime_kind_name(ready.kind),
                                               .stderr_full = run->stderr_full,
                                               .probe = ready.probe});
    if (!repair) return std::unexpected(repair.error());
    if (auto* refusal = std::get_if<Json>(&*repair)) return std::move(*refusal);
    if (auto* repaired = std::get_if<MissingImportRepair>(&*repair)) {
      ready.probe = repaired->probe;
      repair_record = std::move(repaired->record);
      // Only the interpreter changes for the rerun; script, arguments, working folder and timeout
      // stay as they were.
      request.probe = ready.probe;
      // Replaces the first run, whose output no longer appears in the answer. There is no loop, so
      // a second failure is reported without another repair, though the repair record still goes
      // into the result inputs.
      run = tools::execute_python_script_once(request, ctx.stop);
      if (!run) return std::unexpected(run.error());
    }
  }

  // Holds a pointer to the local skill context and takes over the run and the snapshot by move, so
  // it must be consumed within this function and the moved variables must not be read after it.
  tools::PythonRunResultInputs inputs{
      .runtime = {.probe = ready.probe,
                  .runtime_mode = std::string(python_runtime_run_mode(ready.kind)),
                  .runtime_env_kind = std::string(python_runtime_kind_name(ready.kind)),
                  .runtime_sync = ready.runtime_sync},
      .script = *script,
      .cwd = *cwd,
      .artifact_mode = mode,
      .script_ref = script_ref,
      .cwd_ref = cwd_ref,
      .output_dir_ref = output_dir_ref,
      .has_declared_outputs = !args.outputs.empty(),
      .timeout_secs = timeout,
      .argv = resolved_args->argv,
      .bindings = bindings,
      .has_write_args = has_write_args,
      .scope = *scope,
      .session_dir = *session_root,
      .skill = skill ? &*skill : nullptr,
      .output_dir = *output_dir,
      .output_dir_before = std::move(before),
      .script_warning = std::move(script_warning),
      .run = std::move(*run),
      .missing_import_repair = std::move(repair_record),
      .lineage = args.lineage};
  // The same inputs feed both outcomes: a nonzero exit code, after any rerun, becomes an error,
  // and zero builds the result.
  if (inputs.run.exit_code != 0) return std::unexpected(tools::build_python_run_failure(inputs));
  return tools::build_python_run_result(session, inputs);
}

}  // namespace

// Entry for callers that supply a skill context or extra environment of their own. The environment
// keys are checked before the arguments are read, so a bad internal key is reported even when the
// arguments are wrong too.
Result tool_python_with_internal_options(const ToolCallContext& context, const Json& arguments,
                                         const PythonToolInternalOptions& options) {
  if (auto env = check_extra_env(options.extra_env); !env) return std::unexpected(env.error());
  auto args = tools::read_python_args(arguments);
  if (!args) return std::unexpected(fmt::format("PYTHON_ARGS_SCHEMA_ERROR: {}", args.error()));
  // An empty session id is passed on as no session at all, not as a session with an empty name.
  const std::optional<std::string> session =
      context.session_id.empty() ? std::nullopt : std::optional<std::string>(std::string(context.session_id));
  auto workspace = runtime::resolve_workspace_dir(*context.manager.sessions, session);
  if (!workspace) return std::unexpected(workspace.error());
  Call call{.context = context, .options = options, .workspace = std::move(*workspace),
            .python_version = runtime::managed_python_version()};
  // Asked for every action, before the action's name is examined, so a failure here ends a probe
  // as well, and an unknown action is reported only after it.
  auto available = runtime::managed_python_available(call.python_version);
  if (!available) return std::unexpected(available.error());
  call.managed_python_ready = *available;
  if (args->action == "run") return run_script(call, *args);
  if (args->action == "probe") return run_probe(call);
  // An omitted auto_install counts as false, so a plain ensure gives a proposal and installs
  // nothing.
  if (args->action == "ensure") return run_ensure(call, args->auto_install.value_or(false));
  return std::unexpected(std::string("Unknown action. Use 'probe', 'ensure', or 'run'"));
}

// The registered handler passes default options, so a call through it carries no extra environment
// and finds its skill, if any, from script_ref.
void register_python_tool(ToolHandlers& handlers) {
  handlers.add(builtin_tool_definition({.file = "python.json", .with_lineage = true}),
               [](const ToolCallContext& context) {
                 return tool_python_with_internal_options(context, context.call.input, {});
               },
               {.capability_label = "code_execution"});
}

}  // namespace ostrel::chat
