#pragma once
// The steps of a python run that need the chat state: the loaded skill a
// script handle names, and the approval road of the run after the run policy
// has decided (tools/python/python_run_policy.hpp). A trusted script goes to
// the guardrail pre-approved; one that needs approval runs at once in
// full_access, goes through the low-risk shortcut, a remembered session
// approval or the model review in auto_review, and asks the user (unless a
// remembered approval stands for them) in default_permissions. Automatic
// approvals are reported as progress; a refusal is a result, never an error.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"
#include "skills/skill_manifest.hpp"
#include "tools/exec/exec_run_gate.hpp"
#include "tools/python/python_run_policy.hpp"
#include "tools/python/skill_python_context.hpp"

namespace ostrel::chat {

// Who let the run go on (a run the system approved runs confined), a value
// that is the tool's result (a refusal), or the error that ends the call.
using PythonRunAuthorization = std::expected<std::variant<tools::RunApprover, infra::Json>, std::string>;

// "{tool call}::python::run::script"
std::string python_run_approval_id(std::string_view tool_call_id);

// The skill a "@skillfs:<name>" or "@skillws:<name>" script handle names
// when that skill is loaded in the session; none for any other handle.
// Fails with "Failed to initialize SkillManager: {}", "SKILL_NOT_FOUND: '{}'",
// "SKILL_DISABLED: '{}'" or the manifest's own error.
// What the python tool reads of a skill's manifest: its runtime block and
// the names of its outputs.
tools::SkillPythonManifest python_manifest_of(const skills::SkillManifestDocument& manifest);

std::expected<std::optional<tools::SkillPythonContext>, std::string> resolve_python_skill_context_for_ref(
    const runtime::SessionState& session, std::string_view script_ref);

PythonRunAuthorization authorize_python_run(ChatApp& app, ChatManager& manager, std::string_view session_id,
                                            std::string_view request_id, std::string_view tool_call_id,
                                            const tools::PythonRunPolicyDecision& decision,
                                            const std::filesystem::path& script_path);

}  // namespace ostrel::chat
