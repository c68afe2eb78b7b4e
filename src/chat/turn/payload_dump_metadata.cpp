#include "chat/turn/payload_dump_metadata.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {

namespace {

using infra::Json;

constexpr std::array<std::string_view, 6> lane_names{"mission_recap",  "task_state",      "phase_state",
                                                     "evidence_cards", "recent_dialogue", "tool_envelopes"};

Json lane_budget_tokens(const runtime::ContextPolicy* policy) {
  if (!policy) return nullptr;
  const runtime::LaneBudgetTokens& lanes = policy->lane_budget_tokens;
  // The three scaffold lanes always get some room.
  return Json{{"mission_recap", std::max<std::uint64_t>(lanes.mission_recap, 1)},
              {"task_state", std::max<std::uint64_t>(lanes.task_state, 1)},
              {"phase_state", std::max<std::uint64_t>(lanes.phase_state, 1)},
              {"evidence_cards", lanes.evidence_cards},
              {"recent_dialogue", lanes.recent_dialogue},
              {"tool_envelopes", lanes.tool_envelopes}};
}

// The context pack text the step sent: from the last message that has one,
// its first text block holding a pack tag.
std::optional<std::string_view> sent_context_pack(const std::vector<llm::AnthropicMessage>& messages) {
  for (auto message = messages.rbegin(); message != messages.rend(); ++message)
    for (const auto& block : message->content)
      if (const auto* text = std::get_if<llm::TextBlock>(&block))
        if (text->text.find("<history_tail>") != std::string::npos ||
            text->text.find("<ucmf_context_pack>") != std::string::npos)
          return text->text;
  return std::nullopt;
}

std::uint64_t lane_chars(std::string_view pack, std::string_view lane) {
  const std::string open = "<lane_" + std::string(lane) + ">";
  const std::string close = "</lane_" + std::string(lane) + ">";
  const auto start = pack.find(open);
  if (start == std::string_view::npos) return 0;
  const auto body = start + open.size();
  const auto end = pack.find(close, body);
  if (end == std::string_view::npos) return 0;
  return infra::utf8_char_count(infra::trim_whitespace(pack.substr(body, end - body)));
}

Json legacy_context_pack_final_chars(const std::vector<llm::AnthropicMessage>& messages) {
  const auto pack = sent_context_pack(messages);
  if (!pack) return nullptr;
  Json lanes = Json::object();
  for (std::string_view lane : lane_names) lanes[std::string(lane)] = lane_chars(*pack, lane);
  return lanes;
}

Json mission_metadata(const runtime::SessionMission* mission) {
  if (!mission) return Json{{"present", false}};
  Json source = mission->source.is_string() ? Json(infra::ascii_lowercase(mission->source.get<std::string>()))
                                            : Json(nullptr);
  return Json{{"present", true}, {"source", std::move(source)}, {"revision", mission->revision}};
}

}  // namespace

Json build_context_budget_debug_metadata(const PreparedStepMessages& step, const runtime::ContextPolicy* policy,
                                         const runtime::SessionMission* mission) {
  const context_packs::StepMessageBuildMetrics& m = step.metrics;
  namespace section = context_packs::context_budget_section;
  Json budget = Json::object();
  budget[std::string(section::prompt)] = {
      {"mode", step.prompt_mode},
      {"context_pressure", step.context_pressure},
      {"policy_reasons", step.policy_reasons},
      {"system_prompt_chars", infra::utf8_char_count(step.system_prompt)}};
  budget[std::string(section::step_context)] = {
      {"recent_dialogue_chars", m.recent_dialogue_chars},
      {"messages_before_trim", m.messages_before_trim},
      {"messages_after_trim", m.messages_after_trim},
      {"tail_messages_reclaimed", m.tail_messages_reclaimed},
      {"dropped_non_scaffold_message_count", m.dropped_non_scaffold_message_count},
      {"total_tool_pair_count", m.total_tool_pair_count},
      {"retained_tail_tokens", m.retained_tail_tokens},
      {"retained_message_count", m.retained_message_count},
      {"retained_tool_pair_count", m.retained_tool_pair_count},
      {"lost_tool_pair_count", m.lost_tool_pair_count},
      {"tail_projection_mode", m.tail_projection_mode},
      {"pack_budget_tokens", m.pack_budget_tokens},
      {"pack_estimated_tokens", m.pack_fit_tokens},
      {"pack_source_chars", m.full_pack_chars},
      {"pack_fit_chars", m.pack_fit_chars},
      {"pack_compacted_chars", m.compacted_chars},
      {"pack_fit_iterations", m.pack_fit_iterations},
      {"pack_fit_mode", m.pack_fit_mode},
      {"transcript_compacted_chars", step.transcript_compacted_chars},
      {"lane_budget_tokens", lane_budget_tokens(policy)},
      {"legacy_context_pack_final_chars", legacy_context_pack_final_chars(step.messages)}};
  budget[std::string(section::turn_context)] = {
      {"decision_should_inject", step.decision_should_inject},
      {"injected", step.progress_injected},
      {"emphasis", step.progress_emphasis ? "tool_recovery" : "task_continuity"},
      {"recovery_records", step.turn_context_recovery_records},
      {"chars", step.progress_chars}};
  budget[std::string(section::memory)] = {
      {"injected", step.injected_memory}, {"injected_chars", step.injected_memory_chars}};
  budget[std::string(section::mission)] = mission_metadata(mission);
  budget[std::string(section::payload_fit)] = {
      {"payload_fit_applied", step.payload_fit_applied},
      {"runtime_reserved_tokens", step.runtime_reserved_tokens},
      {"planner_iterations", step.planner_iterations},
      {"dropped_runtime_layers", step.dropped_runtime_layers},
      {"est_tokens_before_payload_fit", step.est_tokens_before_payload_fit},
      {"est_tokens_before_send", step.est_tokens_before_send}};
  return budget;
}

Json build_turn_payload_dump_metadata(const context_packs::TurnDiagnosticRecord& record, const PreparedStepMessages* step,
                                      const runtime::ContextPolicy* policy, const runtime::SessionMission* mission) {
  Json metadata = Json(infra::write_json(record));
  if (step && metadata.is_object()) metadata["context_budget"] = build_context_budget_debug_metadata(*step, policy, mission);
  return metadata;
}

}  // namespace ostrel::chat
