#pragma once
// The draft of a step's context pack: what the session is about and where the
// work stands, in six lanes (mission, latest request, phase, evidence rule,
// recent dialogue, recent tool activity) plus three guardrail lines. The
// draft is built from the step's messages and inputs and rendered by
// context_pack_text.hpp or budgeted_context_pack.hpp. Lengths count
// characters. Pure functions that never fail.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context_packs/tool_line_ranking.hpp"
#include "llm/conversation.hpp"
#include "llm/message_refs.hpp"
#include "llm/mission/mission_view.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::context_packs {

struct ContextPackDraft {
  std::string mission_recap;  // lines joined with line feeds
  std::string task_state;     // the latest intent
  std::string phase_state;    // "active_phase=… problem_tag=… step=…/… evidence_mode=… progress_hint=…"
  std::string evidence_cards;
  std::vector<std::string> recent_dialogue;  // oldest first
  ToolLaneLines tool_envelopes;              // ranked, most important first
  std::vector<std::string> guardrails;
  // Of the dialogue lines joined with line feeds, before a lone task line stands in for them.
  std::uint64_t recent_dialogue_chars = 0;

  bool operator==(const ContextPackDraft&) const = default;
};

// The three guardrail lines of a drafted pack.
const std::vector<std::string>& context_pack_guardrail_lines();

struct ContextPackDraftInput {
  llm::MessageRefs messages;
  const runtime::ContextPolicy& policy;
  std::string_view problem_tag;
  std::uint32_t step = 0;
  std::uint32_t step_limit = 0;  // 0 counts as 1
  const std::vector<std::string>& tool_lines;
  std::uint64_t evidence_card_count = 0;
  std::optional<std::string_view> intent_fallback = std::nullopt;
  std::optional<std::string_view> next_action = std::nullopt;  // used even when empty
  const llm::MissionView* mission = nullptr;
  // The ranking of `tool_lines` when the caller drafts several packs from the
  // same lines or keeps it while they grow; null: ranked here.
  const RankedToolLines* ranked_tool_lines = nullptr;
  // The positions in `messages` of those holds_dialogue_text takes, in order,
  // when the caller keeps them; null: read here.
  const std::vector<std::size_t>* dialogue_messages = nullptr;
};

ContextPackDraft build_context_pack_draft(const ContextPackDraftInput& input);

// A user or assistant message with a text that is not a recovery note: the
// only messages the latest intent and the dialogue lane are read from.
bool holds_dialogue_text(const llm::AnthropicMessage& message);

// The anchor candidate cut to 260 characters (plus "..."), or a pointer to
// the task lane when it holds a latest intent of more than 360 characters.
std::string compact_mission_anchor(std::string_view anchor_candidate, std::string_view latest_intent);

// The mission lane without a mission: "fallback_goal_from_task_state: GOAL;
// phase: …; anchor: …; next: …".
std::string build_fallback_mission_recap_from_task_state(std::string_view latest_intent, std::string_view phase_line,
                                                         const std::vector<std::string>& tool_lines,
                                                         const std::vector<std::string>& dialogue_lines,
                                                         std::optional<std::string_view> next_action);

}  // namespace ostrel::context_packs
