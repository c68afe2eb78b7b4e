/*
 * Assembles the lanes of a context pack from a conversation, its tool lines and an optional
 * mission. The newest usable user text becomes the task, recent messages become one line each, and
 * the phase line and finally the mission recap are derived from what is there. That order matters,
 * since later lanes read earlier ones out of the same draft. Callers may hand in kept dialogue
 * positions and ranked tool lines, which replace the scans done here. The fallback recap works on
 * plain strings, so it also serves packs read back from text.
 */
#include "context_packs/context_pack_draft.hpp"

#include <algorithm>
#include <limits>
#include <variant>

#include "context_packs/context_pack_text.hpp"
#include "context_packs/progress_hint.hpp"
#include "context_packs/tool_line_ranking.hpp"
#include "context_packs/transcript_classifiers.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "llm/internal_tag_cleaning.hpp"

namespace ostrel::context_packs {

namespace {

// Limits in characters, not bytes: recap fields are cut at 220 and an anchor at 260, while an
// intent over 360 counts as long and is referred to instead of repeated in full.
constexpr std::size_t recap_field_chars = 220;
constexpr std::size_t long_intent_chars = 360;
constexpr std::size_t anchor_chars = 260;

std::string cleaned_trimmed(std::string_view text) {
  // The trimmed view points into the cleaner's temporary result, so it is copied into a string
  // before the statement ends.
  return std::string(infra::trim_whitespace(llm::clean_internal_runtime_tags_for_user(text)));
}

std::string active_phase(const ContextPackDraftInput& in) {
  const std::vector<std::string> graph = in.policy.phase_graph.empty() ? runtime::default_phase_graph() : in.policy.phase_graph;
  if (graph.empty()) return "explore";
  // Steps count from 1, and step 0 is treated like step 1. With 4 phases and a limit of 8, step 5
  // gives 4 * 4 / 8 = 2, the third phase; step 9 gives 4 and is held to index 3.
  const std::uint64_t done = in.step == 0 ? 0 : in.step - 1;
  const std::uint64_t limit = in.step_limit == 0 ? 1 : in.step_limit;
  const std::uint64_t index = std::min<std::uint64_t>(done * graph.size() / limit, graph.size() - 1);
  return graph[index];
}

// The positions of the messages holds_dialogue_text takes, newest first, as
// the caller kept them or read here.
class DialogueMessages {
 public:
  DialogueMessages(llm::MessageRefs messages, const std::vector<std::size_t>* kept) : kept_(kept) {
    // A non-null list is used as it is, even when empty, so it must hold valid indexes into these
    // same messages and outlive this object.
    if (kept_) return;
    // Indexes are stored in ascending order; the readers below walk them from the back to meet the
    // newest message first.
    for (std::size_t i = 0; i < messages.size(); ++i)
      if (holds_dialogue_text(messages[i])) own_.push_back(i);
  }
  const std::vector<std::size_t>& positions() const { return kept_ ? *kept_ : own_; }

 private:
  const std::vector<std::size_t>* kept_;
  std::vector<std::size_t> own_;
};

// Only the newest user message with an ordinary text is consulted; its first such text may clean to nothing.
std::string latest_intent(const ContextPackDraftInput& in, const DialogueMessages& dialogue) {
  std::string intent;
  const std::vector<std::size_t>& positions = dialogue.positions();
  for (std::size_t p = positions.size(); p-- > 0;) {
    const llm::AnthropicMessage* message = &in.messages[positions[p]];
    if (message->role != "user") continue;
    auto text = std::ranges::find_if(message->content, [](const llm::ContentBlock& block) {
      const auto* t = std::get_if<llm::TextBlock>(&block);
      return t && !is_runtime_recovery_text(t->text);
    });
    if (text == message->content.end()) continue;
    intent = cleaned_trimmed(std::get<llm::TextBlock>(*text).text);
    // Stops even when cleaning left nothing, so an older request does not pass as the current one.
    // The caller's fallback comes next, then the problem tag with underscores turned into spaces.
    break;
  }
  if (!intent.empty()) return intent;
  if (in.intent_fallback) {
    const std::string_view fallback = infra::trim_whitespace(*in.intent_fallback);
    if (!fallback.empty()) return std::string(fallback);
  }
  std::string tag(in.problem_tag);
  std::ranges::replace(tag, '_', ' ');
  return tag;
}

std::vector<std::string> recent_dialogue_lines(llm::MessageRefs messages, const DialogueMessages& dialogue,
                                               std::uint64_t horizon_turns) {
  // Allows two lines per turn. The guard keeps a huge horizon from wrapping to a small one, and a
  // horizon of 0 still allows 2 lines.
  const std::uint64_t doubled =
      horizon_turns > std::numeric_limits<std::uint64_t>::max() / 2 ? std::numeric_limits<std::uint64_t>::max() : 2 * horizon_turns;
  const std::uint64_t horizon = std::max<std::uint64_t>(doubled, 2);
  std::vector<std::string> lines;
  const std::vector<std::size_t>& positions = dialogue.positions();
  // The horizon counts finished lines, not messages, so a message whose text cleans to nothing
  // uses no place.
  for (std::size_t p = positions.size(); p-- > 0 && lines.size() < horizon;) {
    const llm::AnthropicMessage* message = &messages[positions[p]];
    std::string joined;
    for (const llm::ContentBlock& block : message->content) {
      const auto* text = std::get_if<llm::TextBlock>(&block);
      if (!text || is_runtime_recovery_text(text->text)) continue;
      const std::string cleaned = cleaned_trimmed(text->text);
      if (cleaned.empty()) continue;
      if (!joined.empty()) joined += " | ";
      joined += cleaned;
    }
    if (!joined.empty()) lines.push_back(message->role + ": " + joined);
  }
  // Lines were collected newest first; the reversal restores conversation order, so `front()` is
  // the oldest kept line.
  std::ranges::reverse(lines);
  return lines;
}

std::uint64_t joined_chars(const std::vector<std::string>& lines) {
  std::uint64_t chars = 0;
  for (const std::string& line : lines) chars += infra::utf8_char_count(line);
  return lines.empty() ? 0 : chars + lines.size() - 1;
}

// The tool lines' signals come with their ranking when the caller keeps one.
std::string_view progress_hint(const ContextPackDraftInput& in, const ContextPackDraft& draft) {
  // Signals are merged with OR, so the order of the lines has no influence. Kept signals must
  // belong to the ranked lines in use, as those lines are not read again here.
  ProgressHintSignals signals;
  if (in.ranked_tool_lines)
    signals = in.ranked_tool_lines->signals;
  else
    for (const std::string& line : draft.tool_envelopes) signals |= progress_hint_signals(line);
  for (const std::string& line : draft.recent_dialogue) signals |= progress_hint_signals(line);
  return progress_hint_of(signals);
}

// Prefers the first tool line over dialogue. The result may be a view into one of the vectors, so
// it must be used while they live.
std::string_view anchor_candidate_of(const std::vector<std::string>& tool_lines, const std::vector<std::string>& dialogue_lines) {
  if (!tool_lines.empty()) return tool_lines.front();
  if (!dialogue_lines.empty()) return dialogue_lines.front();
  return "no retained evidence anchor yet";
}

std::string next_step_of(const std::vector<std::string>& tool_lines, std::optional<std::string_view> next_action) {
  // A given action wins even when it is empty.
  if (next_action) return std::string(*next_action);
  return tool_lines.empty() ? "stay on the current task and continue synthesis from retained dialogue"
                            : "stay on the current task and continue synthesis from retained source results";
}

std::string mission_recap_of(const llm::MissionView& view, std::string_view phase, const ContextPackDraft& draft,
                             std::optional<std::string_view> next_action) {
  const std::string anchor =
      compact_mission_anchor(anchor_candidate_of(draft.tool_envelopes.lines(), draft.recent_dialogue), view.latest_intent);
  std::vector<std::string> lines{"objective: " + truncate_pack_text(view.objective, recap_field_chars),
                                 "latest_intent: " + truncate_pack_text(view.latest_intent, recap_field_chars)};
  std::string constraints;
  for (const std::string& constraint : view.constraints) {
    // Each constraint gets its own 220 characters, so the joined line has no overall cap; blank
    // ones are skipped before a separator is added.
    const std::string cut = truncate_pack_text(infra::trim_whitespace(constraint), recap_field_chars);
    if (cut.empty()) continue;
    if (!constraints.empty()) constraints += " | ";
    constraints += cut;
  }
  if (!constraints.empty()) lines.push_back("constraints: " + constraints);
  if (const std::string_view progress = infra::trim_whitespace(view.progress_summary); !progress.empty())
    lines.push_back("progress: " + truncate_pack_text(progress, recap_field_chars));
  if (view.progress_revision != 0) lines.push_back("progress_revision: " + std::to_string(view.progress_revision));
  lines.push_back("source: " + view.source + "; revision: " + std::to_string(view.revision));
  lines.push_back("phase: " + std::string(phase) + "; anchor: " + anchor + "; next: " +
                  next_step_of(draft.tool_envelopes.lines(), next_action));
  std::string recap;
  for (const std::string& line : lines) {
    if (!recap.empty()) recap += '\n';
    recap += line;
  }
  return recap;
}

}  // namespace

bool holds_dialogue_text(const llm::AnthropicMessage& message) {
  if (message.role != "user" && message.role != "assistant") return false;
  // One ordinary text block is enough, so a message that passes may still carry recovery text; the
  // readers above check each block again.
  return std::ranges::any_of(message.content, [](const llm::ContentBlock& block) {
    const auto* text = std::get_if<llm::TextBlock>(&block);
    return text && !is_runtime_recovery_text(text->text);
  });
}

const std::vector<std::string>& context_pack_guardrail_lines() {
  static const std::vector<std::string> lines{
      "Evidence/source cards are UI display artifacts; factual grounding must come from original tool outputs.",
      "Count semantics: `matched_total` is query-scope total; `returned_count` and `results[]` are sample/page/subset counts.",
      "Time-trend guardrail: before saying \"no new layout/no new filings after YEAR\", finish result paging and verify max "
      "`publication_date`/`application_date`; if later-year rows exist, do not output absence conclusions."};
  return lines;
}

ContextPackDraft build_context_pack_draft(const ContextPackDraftInput& in) {
  ContextPackDraft draft;
  const std::string phase = active_phase(in);
  const DialogueMessages dialogue(in.messages, in.dialogue_messages);
  draft.task_state = latest_intent(in, dialogue);
  draft.evidence_cards = "frontend_only: " + std::to_string(in.evidence_card_count) +
                         " cards captured; do not use evidence cards as answer corpus. Use structured tool outputs instead.";
  draft.recent_dialogue = recent_dialogue_lines(in.messages, dialogue, in.policy.dialogue_horizon_turns);
  draft.recent_dialogue_chars = joined_chars(draft.recent_dialogue);
  // With a kept ranking `in.tool_lines` is not read, so the ranking must already reflect the
  // current tool lines.
  draft.tool_envelopes = in.ranked_tool_lines ? in.ranked_tool_lines->ranked
                                               : ToolLaneLines(normalize_tool_continuity_lines_for_pack(in.tool_lines));
  // Gives an otherwise empty pack one line. It must come before the phase line and the recap,
  // since both read the dialogue.
  if (draft.recent_dialogue.empty() && draft.tool_envelopes.empty())
    draft.recent_dialogue.push_back("user: " + draft.task_state);
  draft.phase_state = "active_phase=" + phase + " problem_tag=" + std::string(in.problem_tag) +
                      " step=" + std::to_string(in.step) + "/" + std::to_string(in.step_limit) +
                      " evidence_mode=" + in.policy.evidence_mode +
                      " progress_hint=" + std::string(progress_hint(in, draft));
  // The recap comes last: it quotes a tool or dialogue line as its anchor, and the fallback form
  // also embeds the finished phase line.
  draft.mission_recap = in.mission ? mission_recap_of(*in.mission, phase, draft, in.next_action)
                                   : build_fallback_mission_recap_from_task_state(draft.task_state, draft.phase_state,
                                                                                  draft.tool_envelopes.lines(),
                                                                                  draft.recent_dialogue, in.next_action);
  draft.guardrails = context_pack_guardrail_lines();
  return draft;
}

std::string compact_mission_anchor(std::string_view anchor_candidate, std::string_view latest_intent) {
  const std::string_view candidate = infra::trim_whitespace(anchor_candidate);
  const std::string_view intent = infra::trim_whitespace(latest_intent);
  // A dialogue line holding the whole of a 400-character request would only repeat the task lane,
  // so a pointer to that lane is returned. A 300-character request fails the first test, and the
  // candidate is cut at 260 instead.
  if (infra::utf8_char_count(intent) > long_intent_chars && candidate.find(intent) != std::string_view::npos)
    return "latest user request retained in lane_task_state";
  return infra::truncate_chars(candidate, anchor_chars);
}

std::string build_fallback_mission_recap_from_task_state(std::string_view latest_intent, std::string_view phase_line,
                                                         const std::vector<std::string>& tool_lines,
                                                         const std::vector<std::string>& dialogue_lines,
                                                         std::optional<std::string_view> next_action) {
  std::string goal(infra::trim_whitespace(latest_intent));
  // A 400-character goal becomes a pointer with a 220-character preview; one of exactly 360 is
  // kept whole.
  if (infra::utf8_char_count(goal) > long_intent_chars)
    goal = "see lane_task_state; preview=" + infra::truncate_chars(goal, recap_field_chars);
  const std::string anchor = compact_mission_anchor(anchor_candidate_of(tool_lines, dialogue_lines), latest_intent);
  return "fallback_goal_from_task_state: " + goal + "; phase: " + std::string(phase_line) + "; anchor: " + anchor +
         "; next: " + next_step_of(tool_lines, next_action);
}

}  // namespace ostrel::context_packs
