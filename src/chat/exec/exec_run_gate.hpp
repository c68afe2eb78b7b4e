#pragma once
// The approval road of one exec run, after the exec policy has decided: the
// working-folder check, then the first rule that applies: the policy's own
// approval, the full_access mode, the model review of the auto_review mode
// (with a low-risk script or a remembered session approval standing in for
// it), or, in default_permissions, a remembered approval or the user. A
// verified scheduled run asks nobody: what would need a person is refused by
// the gate at once.
#include <string_view>

#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "tools/exec/exec_run_gate.hpp"

namespace ostrel::chat {

tools::ExecRunGateOutcome approve_exec_run(ChatApp& app, ChatManager& manager, std::string_view session_id,
                                           std::string_view request_id, std::string_view tool_call_id,
                                           const tools::ExecRunApprovalRequest& request);

}  // namespace ostrel::chat
