#include "chat/skills/skill_phase_progress.hpp"

#include <fmt/format.h>

#include "app/chat_events.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_progress.hpp"
#include "infra/clock.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

// Trimmed and ASCII lower-cased; empty for a missing or non-text member.
std::string normalized_action(const Json& input) {
  return infra::ascii_lowercase(infra::trimmed_text_member(input, "action"));
}

}  // namespace

void emit_skill_phase_progress(ChatApp& app, const SkillPhase& phase) {
  if (!app.events.has_receivers(app::chat_progress_event)) return;
  Json args = Json::object();
  args["action"] = phase.action;
  args["phase"] = phase.phase;
  if (phase.skill_label) {
    auto label = infra::trim_whitespace(*phase.skill_label);
    if (!label.empty()) args["skill"] = label;
  }
  if (phase.extra_args && phase.extra_args->is_object())
    for (const auto& [key, value] : phase.extra_args->items()) args[key] = value;
  skills::insert_skill_progress_metadata(args, "mutation");
  skills::insert_skill_progress_operation_metadata(args, phase.request_id,
                                                   phase.action == "install" ? "package" : "mutation", "stage",
                                                   phase.tool_call_id, phase.attempt_seq);

  app::StepProgress progress{.type = "tool",
                             .tool_name = "skills",
                             .status = std::string(phase.status),
                             .args = app::IpcJson(args),
                             .tool_call_id = fmt::format("{}::{}", phase.tool_call_id, phase.phase),
                             .step = phase.step,
                             .timestamp = infra::now_unix_millis()};
  if (phase.result) progress.result = app::IpcJson(*phase.result);
  app::ProgressEvent event{.request_id = std::string(phase.request_id), .progress = std::move(progress)};
  try {
    app.events.emit(app::chat_progress_event, app::to_payload(event));
  } catch (const std::exception&) {
    // A progress item that cannot be delivered is dropped.
  }
}

void refresh_skill_authoring_assist_after_skill_mutation(runtime::SessionState& session,
                                                         const llm::ToolUseRequest& tool_use, const Json& result,
                                                         bool is_error) {
  if (is_error || !infra::equals_ignore_ascii_case(tool_use.name, "skills")) return;
  auto action = normalized_action(tool_use.input);
  if (action != "create" && action != "update") return;
  if (!result.is_object()) return;
  auto success = result.find("success");
  if (success == result.end() || *success != Json(true)) return;

  const std::string* source = infra::text_member(result, "effective_skill");
  if (!source) source = infra::text_member(result, "skill");
  if (!source) source = infra::text_member(tool_use.input, "fork_name");
  if (!source) source = infra::text_member(tool_use.input, "name");
  std::optional<std::string> name = source ? extract_skill_name_candidate(*source)
                                           : std::nullopt;
  std::uint8_t flag = session.skill_authoring_assist ? session.skill_authoring_assist->flag : 0;
  session.skill_authoring_assist = runtime::SkillAuthoringAssist{std::move(name), 3, flag};
}

std::optional<std::string> extract_skill_name_candidate(std::string_view text) {
  auto trimmed = infra::trim_whitespace(text);
  while (!trimmed.empty() && !skills::is_skill_name_char(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && !skills::is_skill_name_char(trimmed.back())) trimmed.remove_suffix(1);
  std::string name = infra::ascii_lowercase(trimmed);
  if (!skills::is_valid_skill_name(name)) return std::nullopt;
  return name;
}

}  // namespace ostrel::chat
