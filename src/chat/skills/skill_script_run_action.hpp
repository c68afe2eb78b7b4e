#pragma once
// The skills tool's run_script: the skill loaded (again) into the session,
// the script selected and checked, a Node script started through the exec
// tool (its approval road, time-outs and child environment, plus the
// skill's OSTREL_SKILL_* variables), and the result stamped with the run's
// identity, the failure the script reports in its own JSON, and the load's
// fields. A Python script runs through the python tool's body, told which
// loaded skill it belongs to, with the same variables and nested call id.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "chat/skills/skills_tool.hpp"
#include "infra/text/json.hpp"
#include "skills/skill_manager.hpp"

namespace ostrel::chat {

struct SkillScriptRunRequest {
  std::string name;
  std::optional<std::string> script_id;   // trimmed, none when blank
  std::optional<std::string> script_ref;  // trimmed, none when blank
  std::vector<std::string> args;
  std::optional<std::string> cwd_ref;  // as sent
  std::vector<std::string> output_refs;
  std::optional<std::uint64_t> timeout_sec;
};

std::expected<infra::Json, std::string> run_skills_run_script_action(const SkillsToolCall& call,
                                                                     const skills::SkillManager& skills,
                                                                     const SkillScriptRunRequest& request);

// The Node argument list: each handle argument resolved to its path, for
// writing or reading as its option or the handle says; others unchanged.
std::expected<std::vector<std::string>, std::string> resolve_skill_script_argv(
    const runtime::ToolSessionState& session, const std::vector<std::string>& args);

}  // namespace ostrel::chat
