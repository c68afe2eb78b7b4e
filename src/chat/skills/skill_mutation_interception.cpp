#include "chat/skills/skill_mutation_interception.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "chat/preflight/user_messages.hpp"
#include "capability/capability_tracer.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skills_input.hpp"
#include "chat/skills/official_skill_fork.hpp"
#include "chat/skills/skill_phase_progress.hpp"
#include "chat/skills/skills_tool.hpp"
#include "chat/tool_calls/tool_error_values.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;
using runtime::CapabilityTraceStatus;

// The first text block of the latest user message that has one.
std::optional<std::string> latest_user_text(const std::vector<llm::AnthropicMessage>& messages) {
  for (auto message = messages.rbegin(); message != messages.rend(); ++message)
    if (message->role == "user")
      if (const auto* text = first_text_block(*message)) return *text;
  return std::nullopt;
}

std::optional<std::string> skill_detail(const std::optional<std::string>& label) {
  if (!label) return std::nullopt;
  return fmt::format("skill=`{}`", *label);
}

capability::CapabilityTracer skill_creator_tracer(std::string_view action, std::string_view request_id, std::uint32_t step) {
  return {"skill-creator", std::string(action), std::string(request_id), step};
}

}  // namespace

SkillMutationInterception intercept_skill_mutation_tool_use(ChatApp& app, runtime::SessionState& session,
                                                            const std::vector<llm::AnthropicMessage>& messages,
                                                            std::string_view request_id, std::uint32_t step,
                                                            const llm::ToolUseRequest& tool_use) {
  auto is_mutation = [](const Json& input) {
    auto action = infra::trimmed_text_member(input, "action");
    return action == "create" || action == "update";
  };
  if (tool_use.name != "skills" || !tool_use.input.is_object() || !is_mutation(tool_use.input))
    return {tool_use, std::nullopt};

  // The call goes on with the model's own arguments (plus the fork context):
  // the tool repairs them itself, and only that repair reports what it
  // repaired among the result's warnings.
  Json input = tool_use.input;
  std::string action = infra::trimmed_text_member(input, "action");

  if (action == "create") {
    auto user_text = latest_user_text(messages);
    if (user_text && user_text->find("@skill:") != std::string::npos) {
      if (auto skills = skills::SkillManager::create()) apply_explicit_official_skill_fork_context(*skills, *user_text, input);
    }
  }
  // A change its action refuses outright (a fork of a system capability, ...)
  // is never drafted, so it is not announced either.
  if (auto repaired = skills::normalize_skills_input(input)) {
    if (auto args = skills::read_skills_args(repaired->input)) {
      const skills::SkillManager registry(skills::SkillPaths::from_user_data_paths());
      if (skill_mutation_refusal(registry, *args)) return {tool_use, std::nullopt};
    }
  }

  std::optional<std::string> label = infra::nonempty_text_member(input, "fork_name");
  if (!label) label = infra::nonempty_text_member(input, "name");
  std::uint32_t attempt = next_skill_operation_attempt_seq(session, request_id, tool_use.id);

  SkillPhase phase{.request_id = request_id,
                   .step = step,
                   .tool_call_id = tool_use.id,
                   .status = "executing",
                   .action = action,
                   .skill_label = label ? std::optional<std::string_view>(*label) : std::nullopt,
                   .phase = "draft_payload",
                   .attempt_seq = attempt};
  emit_skill_phase_progress(app, phase);
  skill_creator_tracer(action, request_id, step).append(session, CapabilityTraceStatus::executed, skill_detail(label));
  phase.status = "completed";
  phase.result = Json{{"status", "rewrote"}, {"skill", label ? Json(*label) : Json(nullptr)}};
  emit_skill_phase_progress(app, phase);

  return {llm::ToolUseRequest{tool_use.id, tool_use.name, std::move(input)},
          SkillMutationInterceptTrace{action, label}};
}

void record_skill_mutation_intercept_outcome(runtime::SessionState& session, std::string_view request_id,
                                             std::uint32_t step, const SkillMutationInterceptTrace& trace,
                                             const Json& result, bool is_error) {
  auto status = CapabilityTraceStatus::executed;
  if (is_error) status = CapabilityTraceStatus::failed;
  else if (result.is_object() && result.value("status", Json()) == Json("rejected"))
    status = CapabilityTraceStatus::skipped;

  std::optional<std::string> detail;
  auto message = result.is_object() ? result.find("message") : result.end();
  if (result.is_object() && message != result.end() && message->is_string()) detail = message->get<std::string>();
  else if (auto error = error_text_from_result(result)) detail = std::move(error);
  else detail = skill_detail(trace.skill);
  if (status == CapabilityTraceStatus::failed && !detail) detail = "";

  skill_creator_tracer(trace.action, request_id, step).append(session, status, std::move(detail));
}

std::uint32_t next_skill_operation_attempt_seq(runtime::SessionState& session, std::string_view request_id,
                                               std::string_view tool_call_id) {
  auto request = infra::trim_whitespace(request_id);
  auto call = infra::trim_whitespace(tool_call_id);
  if (request.empty() || call.empty()) return 1;
  auto& attempts = session.skill_operation_attempt_seqs[std::string(request)];
  if (auto found = attempts.find(std::string(call)); found != attempts.end()) return found->second;
  std::uint32_t next = 1;
  for (const auto& [id, seq] : attempts) next = std::max(next, seq + 1);
  attempts.emplace(std::string(call), next);
  return next;
}

}  // namespace ostrel::chat
