#pragma once
// The "remember for this session" option offered with an exec approval: the
// broad local-code-execution option for a script, a project task or a
// program inside the writable scope, else the exact-command key. Pure.
#include <optional>
#include <string_view>

#include "app/chat_events.hpp"
#include "tools/exec/policy/exec_approval_decision.hpp"

namespace ostrel::tools {

// "approval.session.local_code_execution", scope "session", family "local_code_execution".
app::ApprovalRememberOption build_local_code_execution_session_remember_option();

std::optional<app::ApprovalRememberOption> build_exec_run_remember_option_for_decision(
    const ExecApprovalDecision& decision);

// The option above only when it is the local-code-execution one.
std::optional<app::ApprovalRememberOption> build_exec_auto_review_remember_option_for_decision(
    const ExecApprovalDecision& decision);

// A task name such as "test:unit" or "build" that develops locally; any
// fragment naming a release, deploy, install or database step makes it false.
bool project_task_name_is_local_development_task(std::string_view task);

}  // namespace ostrel::tools
