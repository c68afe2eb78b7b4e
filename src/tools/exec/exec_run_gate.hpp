#pragma once
// What the exec tool hands the approval road for one run once the policy has
// decided and built its proposal, and what it gets back. The road itself (the
// working-folder check, the permission mode, the review, remembered approvals
// and the user) lives with the chat layer's approval gate, which fills
// `ExecRunGate` for every call.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "app/chat_events.hpp"
#include "infra/text/json.hpp"

namespace ostrel::tools {

struct ExecRunApprovalRequest {
  std::string approval_key;  // the tool call id followed by "::exec::run"
  // The tool the approval events name and the action a rejection names; the
  // office tool's builder runs take this road too.
  std::string tool_name = "exec";
  std::string action = "run";
  bool auto_approve = false;  // the exec policy approves the run by itself
  std::optional<std::string> auto_approval_source;
  std::string question;
  infra::Json proposal;
  std::optional<app::ApprovalRememberOption> run_remember_option;
  // The run option when it is the local-code-execution one, which a review
  // or a remembered session approval may stand in for.
  std::optional<app::ApprovalRememberOption> auto_review_remember_option;
  // The proposal with the inspection of the script the command runs; only
  // asked for when the run goes to a review or a person.
  std::function<infra::Json(infra::Json)> attach_script_inspection;
};

// Who let a run go ahead. The user: their answer, an approval they asked to
// be remembered, or the full-access mode they chose; such a run runs as it was
// shown. The system: the exec allow-list, the script inspection, the review
// model or a trusted script's policy; such a run is confined (see
// unattended_confinement.hpp), and where the kernel cannot confine it the
// road asks the user instead.
enum class RunApprover { user, system };

// Approved: by whom. Refused: the result the model sees instead (the
// rejection or the review's denial). Failed: the failure text.
using ExecRunGateOutcome = std::expected<std::variant<RunApprover, infra::Json>, std::string>;
using ExecRunGate = std::function<ExecRunGateOutcome(const ExecRunApprovalRequest&)>;

inline std::string exec_run_approval_key(std::string_view tool_call_id) {
  return std::string(tool_call_id) + "::exec::run";
}

}  // namespace ostrel::tools
