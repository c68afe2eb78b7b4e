/*
 * Decides who, if anyone, lets a python script run, and finds the loaded skill behind a script
 * handle. The run policy's decision picks one of two roads, for trusted scripts or for those
 * needing approval, and both settle on an approver, a refusal payload or an error. Guardrail
 * decisions that need acting on meet in one helper, which either reports an automatic approval or
 * turns to the user. The approver matters after the decision, since a run approved by the system
 * is run confined.
 */
#include "chat/python/python_run_approval.hpp"

#include <variant>

#include <fmt/core.h>

#include "chat/approvals/approval_gate.hpp"
#include "chat/approvals/local_action_review.hpp"
#include "chat/requests/approvals.hpp"
#include "chat/requests/running_requests.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/path_handles.hpp"
#include "skills/skill_manager.hpp"
#include "tools/exec/unattended_confinement.hpp"

namespace fs = std::filesystem;

namespace ostrel::chat {
namespace {

using infra::Json;
using tools::RunApprover;

constexpr std::string_view python_tool_name = "python";
constexpr std::string_view run_action = "run";
// Both prefixes have nine characters, and the handle lookup below relies on it: it cuts either one
// off with the length of the first.
constexpr std::string_view skill_source_prefix = "@skillfs:";
constexpr std::string_view skill_workspace_prefix = "@skillws:";


// The progress item of an approval settled without asking.
void report(ChatApp& app, std::string_view request_id, const std::string& approval_id, const Json& proposal,
            std::string source) {
  // Approved and auto_approved are both set, which marks the item as granted without a question;
  // the source tells what granted it.
  emit_approval_resolution_progress(app, request_id, approval_id, python_tool_name, proposal,
                                    {.approved = true, .auto_approved = true, .source = std::move(source),
                                     .status = "completed"});
}

std::optional<app::ApprovalRememberOption> option_for(const Json& proposal) {
  // The choice to remember is offered only when the proposal itself allows session memory, the
  // same condition under which a remembered approval is honoured later.
  if (!tools::proposal_allows_local_code_session_memory(proposal)) return std::nullopt;
  return build_local_code_execution_session_remember_option();
}

// Maps the three ends of a question: a failed request becomes the error, "no" becomes a payload
// built from the proposal that was shown, and "yes" counts as the user's approval.
PythonRunAuthorization settled(const std::expected<bool, std::string>& answer, const Json& shown) {
  if (!answer) return std::unexpected(answer.error());
  if (!*answer) return approval_rejected_payload(run_action, shown);
  return RunApprover::user;
}

PythonRunAuthorization ask_manually(ChatApp& app, ChatManager& manager, std::string_view request_id,
                                    const std::string& approval_id, std::string_view question, const Json& proposal) {
  return settled(request_tool_mutation_manual_approval_with_remember_option(
                     app, manager, request_id, approval_id, python_tool_name, std::string(question), proposal,
                     option_for(proposal)),
                 proposal);
}

// What the guardrail decided, acted on; `question` is asked on Ask.
PythonRunAuthorization act_on(ChatApp& app, ChatManager& manager, std::string_view request_id,
                              const std::string& approval_id, const GuardrailDecision& decision,
                              std::string_view question) {
  if (const auto* allow = std::get_if<GuardrailAllow>(&decision)) {
    // The source string decides who counts as the approver. "session_memory" stands for an earlier
    // answer of the user; any other source is an approval by the system.
    const bool remembered = allow->approval_source == "session_memory";
    // A system approval holds only where unattended runs can be confined. Elsewhere the allow is
    // not used and the user is asked, with the allowed proposal shown. A remembered approval skips
    // this test.
    if (!remembered && !tools::unattended_runs_confinable())
      return ask_manually(app, manager, request_id, approval_id, question, allow->proposal);
    report(app, request_id, approval_id, allow->proposal, allow->approval_source);
    return remembered ? RunApprover::user : RunApprover::system;
  }
  // A denial is returned as the tool's result, not as an error, so the call itself does not fail.
  if (const auto* deny = std::get_if<GuardrailDeny>(&decision)) return deny->result;
  // Neither allow nor deny, so the decision has to be a request for approval; std::get would throw
  // for anything else.
  return ask_manually(app, manager, request_id, approval_id, question,
                      std::get<GuardrailRequireApproval>(decision).proposal);
}

std::string trusted_question(const Json& proposal) {
  // A proposal without a summary, with one that is not a string or with a blank one gets the fixed
  // question, so the user is never shown an empty one.
  if (const auto summary = proposal.find("summary"); summary != proposal.end() && summary->is_string()) {
    std::string_view trimmed = infra::trim_whitespace(summary->get_ref<const std::string&>());
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return "Run Python script";
}

PythonRunAuthorization authorize_trusted(ChatApp& app, ChatManager& manager, std::string_view request_id,
                                         const std::string& approval_id, const tools::PythonRunTrusted& trusted,
                                         const fs::path& script_path) {
  // The guardrail judges the scan even of a trusted script: concrete high risk
  // takes the policy's allow back (except in full access, where the person's
  // road approves it anyway).
  const Json review = tools::attach_script_inspection_to_python_review_proposal(trusted.proposal, script_path);
  // The policy's reason travels as the approval source, so it is what the progress item shows
  // after an allow, and what act_on compares with "session_memory".
  const auto decision = tools::resolve_guardrail_decision(
      {.action = std::string(run_action), .proposal = review, .approval_source = trusted.reason, .deterministic_allowed = true});
  const auto* asking = std::get_if<GuardrailRequireApproval>(&decision);
  // The question is taken from the proposal the guardrail wants shown when it asks, otherwise from
  // the inspected one. The pointer leads into the locals above and must not outlive them.
  const Json* shown = asking ? &asking->proposal : &review;
  // In full access the user chose to let scripts run as they are.
  if (const auto* allow = std::get_if<GuardrailAllow>(&decision);
      allow && permission_mode_for_request(manager, request_id) == app::ChatPermissionMode::full_access) {
    // Leaving here bypasses act_on and with it the confinement test: the run counts as approved by
    // the user. Only an allow takes this way; in full access a deny or a request for approval
    // still goes through act_on.
    report(app, request_id, approval_id, allow->proposal, allow->approval_source);
    return RunApprover::user;
  }
  return act_on(app, manager, request_id, approval_id, decision, trusted_question(*shown));
}

PythonRunAuthorization authorize_needing_approval(ChatApp& app, ChatManager& manager, std::string_view session_id,
                                                  std::string_view request_id, const std::string& approval_id,
                                                  const tools::PythonRunNeedsApproval& asking,
                                                  const fs::path& script_path) {
  const auto remember = build_local_code_execution_session_remember_option();
  const auto mode = permission_mode_for_request(manager, request_id);
  auto user_context = user_context_for_request(manager, request_id);
  // The script is inspected only outside full access, where the findings can still change the
  // outcome; in full access the proposal stays as the policy made it.
  const Json review = mode == app::ChatPermissionMode::full_access
                          ? asking.proposal
                          : tools::attach_script_inspection_to_python_review_proposal(asking.proposal, script_path);

  if (mode == app::ChatPermissionMode::full_access) {
    // Runs whatever the guardrail says; only an allow is reported.
    const auto decision = tools::resolve_guardrail_decision({.action = std::string(run_action),
                                                             .proposal = asking.proposal,
                                                             .approval_source = "full_access",
                                                             .deterministic_allowed = true});
    // The guardrail's answer changes only the reporting here. On a deny or a request for approval
    // the run still goes on, without a progress item.
    if (const auto* allow = std::get_if<GuardrailAllow>(&decision)) {
      report(app, request_id, approval_id, allow->proposal, allow->approval_source);
    }
    return RunApprover::user;
  }

  auto plan = tools::plan_tool_permission_gate(
      mode, false, {std::string(python_tool_name), asking.title, review, std::move(user_context)});
  if (const auto* reviewing = std::get_if<tools::ReviewPlan>(&plan)) {
    // Three sources are tried in turn, and the first that answers wins: the low-risk result of the
    // inspection, a remembered session approval, and last the model review, so the model is not
    // consulted when one of the others settles it.
    std::optional<GuardrailDecision> decision;
    if (auto low_risk = tools::resolve_low_risk_script_inspection_decision(review)) {
      decision = std::move(*low_risk);
    } else if (tools::proposal_allows_local_code_session_memory(review) &&
               session_has_remembered_approval(manager, session_id, remember.key)) {
      // The literal must match the one act_on compares with, or a remembered approval would count
      // as the system's and run confined.
      decision = GuardrailAllow{"session_memory", review};
    } else {
      // Lets the review stop when the request is cancelled. A request without a token gets a
      // default stop_token, which never signals a stop.
      const auto token = request_cancel_token(manager, request_id).value_or(std::stop_token{});
      decision = tools::resolve_guardrail_decision({.review = run_bounded_tool_auto_review(request_id, reviewing->request, token),
                                                    .action = std::string(run_action),
                                                    .proposal = review});
    }
    // All three sources end here, so an allow from the inspection or the model is still turned
    // into a question when runs cannot be confined.
    return act_on(app, manager, request_id, approval_id, *decision, asking.title);
  }

  // Reached when the plan is not a model review. A remembered approval answers for the user if the
  // proposal permits it; a proposal that does not is asked about even when the session holds one.
  if (tools::proposal_allows_local_code_session_memory(review) &&
      session_has_remembered_approval(manager, session_id, remember.key)) {
    report(app, request_id, approval_id, review, "session_memory");
    return RunApprover::user;
  }
  return settled(request_tool_mutation_approval_with_remember_option(app, manager, request_id, approval_id,
                                                                     python_tool_name, asking.title, review,
                                                                     option_for(review)),
                 review);
}

}  // namespace

std::string python_run_approval_id(std::string_view tool_call_id) {
  // Built from the tool call id alone, so the same call always gives the same id: "call_7" gives
  // "call_7::python::run::script".
  return fmt::format("{}::python::run::script", tool_call_id);
}

std::expected<std::optional<tools::SkillPythonContext>, std::string> resolve_python_skill_context_for_ref(
    const runtime::SessionState& session, std::string_view script_ref) {
  auto parsed = runtime::parse_handle_ref(script_ref);
  // Text that is no handle at all is a normal script reference, so the answer is none and not an
  // error.
  if (!parsed) return std::nullopt;
  const std::string& token = parsed->token;
  if (token.size() <= 8 || !(token.starts_with(skill_source_prefix) || token.starts_with(skill_workspace_prefix))) {
    return std::nullopt;
  }
  // "@skillfs:pdf" leaves "pdf". The bare prefix has nine characters and so passes the length test
  // above, but leaves an empty name and ends as none.
  const std::string name(infra::trim_whitespace(std::string_view(token).substr(skill_source_prefix.size())));
  // This line divides the quiet results from the errors. A skill that is not loaded is simply no
  // context; from here on the skill is known to be loaded, so failing to find or read it is
  // reported.
  if (name.empty() || !session.skills.is_loaded(name)) return std::nullopt;

  auto manager = skills::SkillManager::create();
  if (!manager) return std::unexpected(fmt::format("Failed to initialize SkillManager: {}", manager.error()));
  // Has to stay a named local: the skill info used below is a reference into this map.
  const auto discovered = manager->discover_all_skills();
  const auto found = discovered.find(name);
  if (found == discovered.end()) return std::unexpected(fmt::format("SKILL_NOT_FOUND: '{}'", name));
  const skills::SkillInfo& info = found->second;
  if (info.disabled) return std::unexpected(fmt::format("SKILL_DISABLED: '{}'", name));

  // A workspace handle registered in the session wins; without one the workspace is the folder
  // named after the skill in the session directory. The folder is not created here.
  const auto workspace_handle = session.path_handles.find(runtime::skill_named_workspace_handle(name));
  fs::path workspace = workspace_handle != session.path_handles.end() ? workspace_handle->second.resolved_path
                                                                      : session.session_dir / name;
  auto manifest = manager->load_skill_manifest_for_name(name);
  if (!manifest) return std::unexpected(manifest.error());

  tools::SkillPythonContext context{.skill_name = name,
                                    .skill_info_name = info.name,
                                    .skill_root = info.path,
                                    .is_user_skill = info.is_user_skill(),
                                    .workspace_dir = std::move(workspace)};
  // Loading can succeed without finding a manifest. The context then keeps its manifest unset,
  // which is different from a manifest with empty fields.
  if (*manifest) context.manifest = python_manifest_of(**manifest);
  return context;
}

PythonRunAuthorization authorize_python_run(ChatApp& app, ChatManager& manager, std::string_view session_id,
                                            std::string_view request_id, std::string_view tool_call_id,
                                            const tools::PythonRunPolicyDecision& decision,
                                            const fs::path& script_path) {
  // Both roads get the same id, so the question and any progress item of one run refer to the same
  // approval.
  const std::string approval_id = python_run_approval_id(tool_call_id);
  if (const auto* trusted = std::get_if<tools::PythonRunTrusted>(&decision)) {
    return authorize_trusted(app, manager, request_id, approval_id, *trusted, script_path);
  }
  return authorize_needing_approval(app, manager, session_id, request_id, approval_id,
                                    std::get<tools::PythonRunNeedsApproval>(decision), script_path);
}

tools::SkillPythonManifest python_manifest_of(const skills::SkillManifestDocument& manifest) {
  tools::SkillPythonManifest python{.python_version = manifest.runtime.python_version,
                                    .dependencies = manifest.runtime.dependencies,
                                    .isolated_env = manifest.runtime.isolated_env};
  for (const auto& output : manifest.outputs) {
    // An output entry is either a plain string, taken as it is, or a descriptor, of which only the
    // name is kept. The order of the manifest is preserved.
    if (const auto* text = std::get_if<std::string>(&output)) {
      python.output_patterns.emplace_back(*text);
    } else {
      python.output_patterns.push_back(std::get<skills::SkillManifestOutputDescriptor>(output).name);
    }
  }
  return python;
}

}  // namespace ostrel::chat
