/*
 * Turns one run's input into the question and the proposal shown for approval. The decision is
 * computed first and supplies the risk, network and access fields, while the command, folder and
 * environment names are copied from the input. One preview, rendered from the redacted arguments,
 * is reused in the proposal, the summary and the question, so the three name the run in the same
 * way.
 */
#include "tools/exec/policy/exec_run_approval.hpp"

#include <fmt/format.h>

#include "infra/text/ascii.hpp"
#include "infra/text/secret_redaction.hpp"
#include "infra/text/utf8.hpp"
#include "tools/exec/policy/exec_approval_decision.hpp"
#include "tools/exec/policy/exec_command_preview.hpp"

namespace ostrel::tools {
namespace {

// Matching ignores case and surrounding spaces, so " Path " counts as PATH. The two prefixes take
// longer names too: PYTHONPATH and JAVA_HOME match, while JAVA without the underscore does not.
bool override_changes_code(std::string_view name) {
  std::string upper;
  for (char c : infra::trim_whitespace(name)) upper += infra::ascii_upper(c);
  return upper == "PATH" || upper == "NODE_OPTIONS" || upper == "NODE_PATH" || upper.starts_with("PYTHON") ||
         upper.starts_with("JAVA_");
}

}  // namespace

ExecRunApproval build_exec_run_approval_with_resolution(const ExecRunApprovalInput& input, std::string_view cwd_ref,
                                                        std::uint64_t timeout_sec) {
  auto decision = decide_exec_run_approval_with_resolution(input);
  // The card and the review see the arguments with their secrets hidden,
  // the preview and the question too.
  const infra::Json shown_args = infra::redact_secret_arguments(infra::Json(input.args), "[redacted]");
  const auto shown = shown_args.get<std::vector<std::string>>();
  auto preview = render_exec_command_preview(input.command, shown);
  infra::Json p = infra::Json::object();
  // Optional decision fields are left out when unset rather than written as null, so a reader has
  // to test for the key.
  if (decision.access_class) p["access_class"] = *decision.access_class;
  p["action"] = "run";
  p["args"] = shown_args;
  p["background"] = input.background;
  p["command"] = input.command;
  p["command_preview"] = preview;
  p["cwd_path"] = input.cwd_path;
  p["cwd_ref"] = std::string(cwd_ref);
  if (decision.destination_summary) p["destination_summary"] = *decision.destination_summary;
  infra::Json code_overrides = infra::Json::object();
  // Values are copied just for names that change which code runs; a variable such as LANG adds no
  // value to this object.
  for (const auto& [name, value] : input.env.vars)
    if (override_changes_code(name)) code_overrides[name] = value;
  if (!code_overrides.empty()) p["env_code_overrides"] = std::move(code_overrides);
  p["env_keys"] = input.env.keys;
  p["env_policy"] = "whitelist_injected_overrides";
  p["networked"] = decision.networked;
  p["operation_class"] = decision.operation_class;
  p["risk_level"] = decision.risk_level;
  p["risk_reason"] = decision.risk_reason;
  // The background flag picks the rollback advice here and the wording of the summary and the
  // question below, so a new kind of run needs all three extended.
  p["rollback"] = input.background
                      ? "Use exec action='stop' with the returned process_id to terminate the managed background process."
                      : "Inspect stdout/stderr and revert any workspace file changes manually if the command mutated "
                        "local state.";
  p["runtime_scope"] = "workspace_process";
  if (decision.safer_alternative) p["safer_alternative"] = *decision.safer_alternative;
  p["summary"] = input.background ? fmt::format("Start background command {}", preview)
                                  : fmt::format("Run local command {}", preview);
  p["timeout_sec"] = timeout_sec;
  // Fixed sentences, the same for each run; they are not derived from the input or the decision.
  p["validation"] = infra::Json::array({
      "Run the command without shell string interpolation; args stay structured.",
      "Restrict the working directory to the current session workspace.",
      "Capture stdout/stderr for follow-up inspection.",
      "Only allow explicitly whitelisted environment-variable overrides.",
  });
  auto question =
      input.background
          ? fmt::format("Allow Ostrel to start background command {} in the current session workspace?", preview)
          : fmt::format("Allow Ostrel to run local command {} in the current session workspace?", preview);
  return {std::move(question), std::move(p)};
}

}  // namespace ostrel::tools
