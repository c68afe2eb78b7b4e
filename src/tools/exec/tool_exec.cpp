/*
 * Parses the raw arguments, then dispatches on the action text. A run goes through preparation,
 * policy decision and approval gate in that order, and the approver that the gate names decides
 * whether the child starts unconfined, with readable roots only, or with a prepared confinement
 * and its own temporary folder. Status, write and stop look the process up in the live table and
 * turn to the registry when it is not there. A failing step hands its text back through
 * std::expected, while a declined approval travels as an ordinary JSON result.
 */
#include "tools/exec/tool_exec.hpp"

#include <fmt/core.h>

#include "infra/process/landlock_confinement.hpp"
#include "infra/text/utf8.hpp"
#include "tools/exec/background_process.hpp"
#include "tools/exec/exec_command_env.hpp"
#include "tools/exec/exec_review_proposal.hpp"
#include "tools/exec/exec_review_scope.hpp"
#include "tools/exec/exec_run_preparation.hpp"
#include "tools/exec/exec_stdin_payload.hpp"
#include "tools/exec/exec_tool_args.hpp"
#include "tools/exec/foreground_runner.hpp"
#include "tools/exec/live_process_registry.hpp"
#include "tools/exec/orphaned_processes.hpp"
#include "tools/exec/persisted_process_payloads.hpp"
#include "tools/exec/process_list.hpp"
#include "tools/exec/process_payloads.hpp"
#include "tools/exec/unattended_confinement.hpp"
#include "tools/exec/policy/exec_approval_decision.hpp"
#include "tools/exec/policy/exec_remember_option.hpp"
#include "tools/exec/policy/exec_run_approval.hpp"
#include "tools/exec/policy/exec_unmanaged_process_error.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;
using Outcome = std::expected<Json, std::string>;

// A missing value and a blank one both become the empty string, so callers need one test: "  ls "
// gives "ls" and "   " gives "".
std::string trimmed(const std::optional<std::string>& text) {
  return text ? std::string(infra::trim_whitespace(*text)) : std::string();
}

// The working folder, output handles and environment are resolved before the gate, so nobody is
// asked to approve a run that already failed there. The command, argv and timeout are const, which
// keeps what the approval was built from equal to what is started. After the gate only the
// confinement and the temporary-folder variables are added.
Outcome run_action(const ExecToolArgs& args, const ExecCallContext& context) {
  const std::string command = trimmed(args.command);
  if (command.empty()) return std::unexpected(std::string("EXEC_ARGS_INVALID: run requires non-empty command"));
  const ToolLineageArgs& lineage = args.lineage;
  const std::vector<std::string> argv = args.args.value_or(std::vector<std::string>{});
  if (auto refused = reject_unresolved_skill_handle_args(argv); !refused) return std::unexpected(refused.error());
  const bool background = args.background.value_or(false);
  const std::uint64_t timeout_sec = clamp_exec_timeout_sec(args.timeout_sec);

  auto cwd = resolve_exec_cwd(context.session, args.cwd_ref);
  if (!cwd) return std::unexpected(cwd.error());
  auto output_handles = resolve_exec_output_handles(context.session, args.output_refs);
  if (!output_handles) return std::unexpected(output_handles.error());
  auto env = normalize_exec_env(args.env);
  if (!env) return std::unexpected(env.error());
  // Needs cwd and env from the steps above, because the lookup takes the working folder and the
  // overrides that this run will get.
  const std::filesystem::path program = resolve_exec_command_path(command, cwd->cwd_path, *env);
  auto writable_roots = collect_exec_writable_scope_roots(context.session);

  // The last field tells the policy whether the kernel can enforce a confinement: an ABI version
  // of 0 or below makes it false.
  const ExecRunApprovalInput policy_input{.command = command,
                                          .args = argv,
                                          .cwd_path = cwd->cwd_path,
                                          .cwd_root = cwd->cwd_root,
                                          .background = background,
                                          .env = *env,
                                          .resolved_program = program,
                                          .writable_roots = writable_roots,
                                          .kernel_confinement = infra::landlock_abi_version() > 0};
  // The decision and the approval come from the same input, so the question describes the very
  // command the policy judged.
  const auto decision = decide_exec_run_approval_with_resolution(policy_input);
  auto approval = build_exec_run_approval_with_resolution(policy_input, cwd->cwd_ref, timeout_sec);

  ExecRunApprovalRequest request;
  request.approval_key = exec_run_approval_key(context.tool_call_id);
  request.auto_approve = decision.auto_approve;
  request.auto_approval_source = decision.auto_approval_source;
  request.question = std::move(approval.question);
  request.proposal = std::move(approval.proposal);
  request.run_remember_option = build_exec_run_remember_option_for_decision(decision);
  request.auto_review_remember_option = build_exec_auto_review_remember_option_for_decision(decision);
  // The lambda holds references to locals of this function, so it may be called only while this
  // call is still running, not stored for later.
  request.attach_script_inspection = [&](Json proposal) {
    return attach_script_inspection_to_exec_review_proposal(std::move(proposal), command, argv, cwd->cwd_path,
                                                            program, writable_roots);
  };
  // A failing gate is an error, but a refusal arrives as the JSON alternative and is returned as a
  // successful outcome. Both leave before anything is started.
  auto gate = context.approve_run(request);
  if (!gate) return std::unexpected(gate.error());
  if (auto* refusal = std::get_if<Json>(&*gate)) return std::move(*refusal);

  // A run a person (or the full-access mode) approved runs as it was shown.
  // What the allow-list let through only reads what the session may read; what
  // the review or the script inspection let through may also write the
  // session and reach the network, and nothing it starts outlives the call.
  std::optional<infra::ProcessConfinement> confinement;
  // Declared outside the branch because it owns the temporary folder. Inside the branch it would
  // be destroyed at the closing brace, and the folder would be gone before the command starts.
  std::optional<UnattendedRun> unattended;
  // With another approver the confinement stays empty, and the runners below are passed that empty
  // value.
  if (std::get<RunApprover>(*gate) == RunApprover::system) {
    if (decision.auto_approve) {
      confinement.emplace();
      // The false asks for the handles marked readable; the session folder is among the roots
      // either way.
      confinement->readable = confinement_roots(context.session, false);
      // It takes no operand or option that could name another file.
      confinement->user_database = decision.facts.program == "whoami";
    } else {
      auto prepared = prepare_unattended_run(context.session);
      if (!prepared) return std::unexpected(prepared.error());
      unattended = std::move(*prepared);
      confinement = unattended->confinement;
      // Set after the call's own overrides, so these win: a TMPDIR given in the arguments is
      // replaced by the run's folder, the one the confinement makes writable.
      for (auto& [name, value] : unattended->environment()) env->vars[name] = value;
    }
  }
  if (!background)
    return run_foreground_command(context.session,
                                  {.request_id = context.request_id,
                                   .tool_call_id = context.tool_call_id,
                                   .command = command,
                                   .args = argv,
                                   .cwd_ref = cwd->cwd_ref,
                                   .cwd = cwd->cwd_path,
                                   .output_handles = std::move(*output_handles),
                                   .timeout_sec = timeout_sec,
                                   .env = std::move(*env),
                                   .lineage = lineage,
                                   .confinement = confinement},
                                  context.stop);

  // The process can outlive this function, so it receives shared ownership of the temporary folder
  // through keep_alive. With the local owner alone the folder would be deleted on return while the
  // child still uses it. The pointer is null when no unattended run was prepared.
  auto process = start_background_command(context.processes, context.session.session_dir,
                                          {.session_id = context.session_id,
                                           .request_id = context.request_id,
                                           .tool_call_id = context.tool_call_id,
                                           .command = command,
                                           .args = argv,
                                           .cwd_ref = cwd->cwd_ref,
                                           .cwd_path = cwd->cwd_path,
                                           .output_handles = std::move(*output_handles),
                                           .env = std::move(*env),
                                           .confinement = confinement,
                                           .keep_alive = unattended ? unattended->temp : nullptr});
  if (!process) return std::unexpected(process.error());
  return build_background_process_payload(**process, process_os_pid(**process), "running",
                                          process_stdin_open(**process), lineage);
}

// The process id of a status, write or stop, trimmed; empty when not given.
std::expected<std::string, std::string> required_process_id(const ExecToolArgs& args, std::string_view action) {
  // A blank id counts as missing, so it fails here, before a lookup. For a stop the text reads
  // "EXEC_ARGS_INVALID: stop requires process_id".
  std::string id = trimmed(args.process_id);
  if (id.empty()) return std::unexpected(fmt::format("EXEC_ARGS_INVALID: {} requires process_id", action));
  return id;
}

// A status, write or stop of a process that is not live here: the registry
// may still know it from before a restart, and a stop ends it if it still runs.
Outcome not_live(const ExecCallContext& context, const std::string& process_id, const std::string& lookup_error,
                 std::string_view action) {
  // A stop acts on the stored record, so it leaves before the plain record load below. An empty
  // result means there was nothing to stop, and the caller then gets the error of the live lookup.
  if (action == "stop") {
    auto stopped = stop_orphaned_exec_record(context.session_id, process_id);
    if (!stopped) return std::unexpected(stopped.error());
    if (!*stopped) return std::unexpected(lookup_error);
    Json payload = build_persisted_process_payload((*stopped)->record, "stop");
    payload["message"] = (*stopped)->message;
    return payload;
  }
  // A stored record is enough to answer a status. A write needs a live stdin, so even a found
  // record gives an error, built with its recovery note; an id that has no record gives the live
  // lookup's error.
  bool report_status = action == "status";
  auto record = load_persisted_exec_record_for_session(context.processes, context.session_id, process_id);
  if (!record) return std::unexpected(record.error());
  if (!*record) return std::unexpected(lookup_error);
  if (report_status) return build_persisted_process_status_payload(**record);
  return std::unexpected(build_unmanaged_process_error((*record)->process_id, (*record)->recovery_note));
}

// The result of an action on a live process, its registry record refreshed
// afterwards (a failed refresh changes nothing).
Outcome refreshed(ManagedExecProcess& process, Outcome result) {
  // The payload was already built as this call's argument, so the refresh cannot alter it. A
  // result that is an error skips the refresh.
  if (result) (void)persist_live_process_snapshot(process);
  return result;
}

// The action is carried out before its payload is built, and the payload before the registry
// refresh, so both describe the process after the action.
Outcome process_action(const ExecToolArgs& args, const ExecCallContext& context, std::string_view action) {
  auto process_id = required_process_id(args, action);
  if (!process_id) return std::unexpected(process_id.error());
  auto process = lookup_process(context.processes, context.session_id, *process_id);
  if (!process) return not_live(context, *process_id, process.error(), action);
  ManagedExecProcess& live = **process;

  if (action == "status") return refreshed(live, build_process_status_payload(live));
  if (action == "write") {
    // The payload is passed as a callable, so write_process_stdin decides when it is built. The
    // close flag goes in twice: once for building the payload, once for the write itself.
    auto written = write_process_stdin(
        live,
        [&] { return build_exec_stdin_payload(args.stdin_text, args.append_newline.value_or(false),
                                              args.close_stdin.value_or(false)); },
        args.close_stdin.value_or(false));
    if (!written) return std::unexpected(written.error());
    return refreshed(live, build_process_write_payload(live, *written));
  }
  // Reached for "stop" only because tool_exec lets no fourth action through. A new action admitted
  // there without its own branch above would end up stopping the process.
  auto message = stop_process(live);
  if (!message) return std::unexpected(message.error());
  return refreshed(live, build_process_stop_payload(live, *message));
}

}  // namespace

// Argument errors get their prefix here; the text of a failing action passes through unchanged. An
// action added here must also be named in the message at the end.
std::expected<Json, std::string> tool_exec(const Json& input, const ExecCallContext& context) {
  auto args = read_exec_tool_args(input);
  if (!args) return std::unexpected("EXEC_ARGS_SCHEMA_ERROR: " + args.error());
  const std::string& action = args->action;
  if (action == "run") return run_action(*args, context);
  if (action == "list") return list_session_processes(context.processes, context.session_id);
  if (action == "status" || action == "write" || action == "stop") return process_action(*args, context, action);
  return std::unexpected(std::string("Unknown exec action. Use 'run', 'list', 'status', 'write', or 'stop'"));
}

}  // namespace ostrel::tools
