/*
 * Decides whether a managed runtime change may proceed without a question, and keeps the two kinds
 * of memory that make this possible. Approval tries the session's remembered configurations, then
 * the folder, the installed Python and the stored trust preference, and asks through the approval
 * gate only when none applies. The session key and the persistent trust are both withheld from
 * dependencies that require explicit approval, a test shared by all three functions.
 */
#include "chat/managed_runtime/managed_runtime_approval.hpp"

#include <algorithm>

#include "chat/requests/approvals.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/managed_runtime/managed_runtime.hpp"
#include "chat/approvals/approval_gate.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/python_package_registry/python_package_registry.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::chat {

namespace {

// One such dependency is enough to mark the whole list; an empty list needs no explicit approval.
bool any_requires_explicit_approval(const std::vector<std::string>& dependencies) {
  return std::ranges::any_of(dependencies, runtime::runtime_dependency_requires_explicit_approval);
}

// Publishes a completed, automatically granted approval for the call, with the source naming the
// ground for it.
void report_silent_approval(ChatApp& app, const ManagedRuntimeApprovalRequest& request, std::string source) {
  emit_approval_resolution_progress(app, request.request_id, request.tool_call_id, request.tool_name,
                                    request.proposal,
                                    {.approved = true, .auto_approved = true, .source = std::move(source),
                                     .status = "completed"});
}

}  // namespace

std::expected<ManagedRuntimeApproval, std::string> request_managed_runtime_approval_if_needed(
    ChatApp& app, ChatManager& manager, ManagedRuntimeApprovalRequest request) {
  const bool needs_explicit = any_requires_explicit_approval(request.dependencies);

  // Remembered configurations count only where the user is the one asked.
  if (request.remember_option &&
      permission_mode_for_request(manager, request.request_id) == app::ChatPermissionMode::default_permissions &&
      session_has_remembered_approval(manager, request.session_id, request.remember_option->key)) {
    report_silent_approval(app, request, "session_memory");
    return ManagedRuntimeApproval{};
  }

  // These shortcuts are skipped entirely if a dependency needs explicit approval or the caller
  // wants to ask before installing. They run in order, and a failure to check the folder or load
  // the preferences ends the request with an error instead of falling through to the question.
  if (!needs_explicit && !request.ask_before_install) {
    auto inside = infra::path_is_within_user_data_root(request.target_folder);
    if (!inside) return std::unexpected(inside.error());
    if (*inside) {
      report_silent_approval(app, request, "trusted_ostrel_root");
      return ManagedRuntimeApproval{};
    }
    // Unlike the folder case, this approval and the trusted-preference one below are granted
    // without a progress event.
    if (request.managed_python_ready) return ManagedRuntimeApproval{};
    auto prefs = runtime::load_user_preferences();
    if (!prefs) return std::unexpected(prefs.error());
    if (prefs->managed_runtime_trusted) return ManagedRuntimeApproval{};
  }

  // The question and the remember option are moved away here, but the proposal is not, because the
  // rejection payload below still needs it.
  auto approved = request_tool_mutation_approval_with_remember_option(
      app, manager, request.request_id, std::string(request.tool_call_id), request.tool_name,
      std::move(request.question), request.proposal, std::move(request.remember_option));
  if (!approved) return std::unexpected(approved.error());
  if (*approved) return ManagedRuntimeApproval{};
  return ManagedRuntimeApproval{approval_rejected_payload(request.action, request.proposal)};
}

std::optional<app::ApprovalRememberOption> build_runtime_session_remember_option(
    const std::filesystem::path& workspace, std::string_view python_version,
    const std::vector<std::string>& dependencies) {
  if (any_requires_explicit_approval(dependencies)) return std::nullopt;
  std::vector<std::string> parts;
  for (const auto& dependency : dependencies) {
    const auto trimmed = infra::trim_whitespace(dependency);
    if (!trimmed.empty()) parts.emplace_back(trimmed);
  }
  // Sorting makes the key independent of the order given, and it has to come before unique, which
  // drops only neighbouring duplicates. {"pandas", " numpy", "pandas"} ends as "numpy|pandas".
  std::ranges::sort(parts);
  parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
  std::string joined;
  for (const auto& part : parts) joined += (joined.empty() ? "" : "|") + part;
  // Without dependencies the key still gets a fixed last part.
  if (joined.empty()) joined = "base";
  // Workspace /w with Python 3.12 and the list above gives
  // "runtime.workspace.session::/w::python::3.12::deps::numpy|pandas". Another version or one more
  // package makes a different key, so the earlier approval does not cover it.
  return app::ApprovalRememberOption{
      .key = "runtime.workspace.session::" + infra::utf8_sanitize(workspace.native()) + "::python::" +
             std::string(infra::trim_whitespace(python_version)) + "::deps::" + joined,
      .scope = "session",
      .family = std::nullopt};
}

std::expected<void, std::string> persist_managed_runtime_trust_for_safe_scope(
    const std::vector<std::string>& dependencies) {
  // Success here means only that nothing went wrong: the trust flag is left as it was.
  if (any_requires_explicit_approval(dependencies)) return {};
  // Checked first so an unreadable file is reported, never set aside and replaced.
  auto prefs = runtime::load_user_preferences();
  if (!prefs) return std::unexpected(prefs.error());
  if (prefs->managed_runtime_trusted) return {};
  // The flag is set on the record the update hands in, not on the copy loaded above, which served
  // only for the checks.
  auto saved = runtime::update_user_preferences([](runtime::UserPreferences& current) -> std::expected<void, std::string> {
    current.managed_runtime_trusted = true;
    return {};
  });
  if (saved) infra::log_args("INFO", "[runtime] Managed runtime marked as trusted");
  return saved;
}

}  // namespace ostrel::chat
