#pragma once
// Which interpreter a python run starts, prepared first when it must be: the
// session's active runtime as it is; else the default runtime (the packaged
// uv, the managed Python and the session environment) after the managed
// runtime approval; a skill's own runtime on the shared system Python when
// its manifest sets `isolated_env`; else the session runtime synced with the
// skill's dependencies. A refusal is a value, never an error; every called
// step's error is returned unchanged and nothing prepared is rolled back.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "infra/text/json.hpp"
#include "tools/python/python_probe.hpp"
#include "tools/python/skill_python_context.hpp"

namespace ostrel::chat {

enum class PythonRuntimeKind { workspace_local, workspace_shared, workspace_system_python, skill_system_python };

// "workspace_local", "workspace_shared", "workspace_system_python", "skill_system_python".
std::string_view python_runtime_kind_name(PythonRuntimeKind kind);
// "managed_skill" for the skill's own runtime, else "managed_default".
std::string_view python_runtime_run_mode(PythonRuntimeKind kind);
// Exact, case-sensitive; anything else (or none) is workspace local.
PythonRuntimeKind python_runtime_kind_for_workspace_env_kind(std::string_view mode);
PythonRuntimeKind python_runtime_kind_for_workspace_env_kind_option(const std::optional<std::string>& mode);

struct ReadyPythonRuntime {
  tools::PythonProbe probe;
  std::optional<infra::Json> runtime_sync;  // none when the session runtime was simply active
  PythonRuntimeKind kind = PythonRuntimeKind::workspace_local;
};

// Ready, or the refusal payload the tool answers with.
using PythonRuntimeAccess = std::variant<ReadyPythonRuntime, infra::Json>;

struct PythonRuntimeContext {
  ChatApp& app;
  ChatManager& manager;
  std::string_view session_id;
  std::string_view request_id;
  std::string_view tool_call_id;
  std::filesystem::path workspace;
};

struct PythonRuntimeSkill {
  std::string name;
  std::optional<tools::SkillPythonManifest> manifest;
};

std::expected<PythonRuntimeAccess, std::string> resolve_default_python_runtime(const PythonRuntimeContext& context);
std::expected<PythonRuntimeAccess, std::string> resolve_skill_python_runtime(const PythonRuntimeContext& context,
                                                                             const PythonRuntimeSkill& skill);
// The skill's road for a skill-scoped script, else the default one.
std::expected<PythonRuntimeAccess, std::string> resolve_python_runtime_access(
    const PythonRuntimeContext& context, const std::optional<PythonRuntimeSkill>& skill);

}  // namespace ostrel::chat
