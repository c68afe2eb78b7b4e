#pragma once
// The one decision before a managed-runtime change: go on silently or ask.
// A dependency that needs explicit approval (installer command, option, URL,
// VCS or local path) is always asked about and never remembered or trusted.
// Otherwise, in order: a configuration the user remembered for the session
// (default_permissions mode only), a target folder inside the user-data root,
// an already installed managed Python, the `managed_runtime_trusted`
// preference (these three not for a request that asks before installing);
// else the user is asked through the approval gate (where the permission
// modes and scheduled runs are settled).
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/chat_events.hpp"
#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "infra/text/json.hpp"

namespace ostrel::chat {

struct ManagedRuntimeApprovalRequest {
  std::string_view session_id;
  std::string_view request_id;
  std::string_view tool_call_id;
  std::string_view tool_name;
  std::filesystem::path target_folder;
  std::string_view action;  // copied into the declined payload
  std::vector<std::string> dependencies;
  std::string question;
  infra::Json proposal;
  std::optional<app::ApprovalRememberOption> remember_option;
  bool managed_python_ready = false;
  // Set for an install a script's error output asked for: the three silent
  // grants (inside the user-data root, an installed managed Python, the
  // stored trust) are skipped and the gate decides (the permission modes
  // keep their meaning; the user is asked in default_permissions).
  bool ask_before_install = false;
};

// Go on (no payload), or declined: the declined-approval payload the caller
// returns as its successful result, changing nothing.
struct ManagedRuntimeApproval {
  std::optional<infra::Json> declined;
};

std::expected<ManagedRuntimeApproval, std::string> request_managed_runtime_approval_if_needed(
    ChatApp& app, ChatManager& manager, ManagedRuntimeApprovalRequest request);

// "runtime.workspace.session::<workspace>::python::<version>::deps::<a|b|...>"
// (dependencies trimmed, sorted, deduplicated; "base" for none), scope
// "session"; none when a dependency needs explicit approval.
std::optional<app::ApprovalRememberOption> build_runtime_session_remember_option(
    const std::filesystem::path& workspace, std::string_view python_version,
    const std::vector<std::string>& dependencies);

// Sets `managed_runtime_trusted` after a successful change whose dependencies
// need no explicit approval; writes nothing when it is already set. A
// preferences file that cannot be read or parsed is left as it is and its
// error returned.
std::expected<void, std::string> persist_managed_runtime_trust_for_safe_scope(
    const std::vector<std::string>& dependencies);

}  // namespace ostrel::chat
