/*
 * Rebuilds a draft from the text of an already rendered pack and renders it again within a budget.
 * Lanes are found by plain search for their tags, so the first matching pair wins, and text around
 * the pack is dropped. The task, phase, dialogue and tool lanes must be read before the mission
 * recap, because a missing recap is composed from them; the lane sizes are measured last, on the
 * final texts.
 */
#include "context_packs/context_pack_compaction.hpp"

#include <algorithm>
#include <vector>

#include "context_packs/budgeted_context_pack.hpp"
#include "context_packs/context_pack_draft.hpp"
#include "context_packs/context_pack_text.hpp"
#include "context_packs/tool_line_ranking.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::context_packs {

namespace {

// Trimmed lines without the blank ones and the "none" placeholder.
std::vector<std::string> pack_lane_lines(std::string_view text) {
  std::vector<std::string> lines;
  // Running while `start` equals the size lets the last, possibly empty, piece pass through. With
  // no newline left `end` is the size, and `end + 1` stops the loop.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = infra::trim_whitespace(text.substr(start, end - start));
    if (!line.empty() && line != "none") lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

std::string lane_or(std::string_view text, std::string_view lane, std::string_view fallback) {
  // The fallback covers missing tags only: a lane that is present but empty comes back as an empty
  // string.
  return extract_context_pack_lane(text, lane).value_or(std::string(fallback));
}

// The lines between the tool lane's closing tag and the pack's closing tag.
std::vector<std::string> guardrail_lines(std::string_view text) {
  constexpr std::string_view tool_lane_end = "</lane_tool_envelopes>";
  const std::size_t lane_end = text.find(tool_lane_end);
  if (lane_end == std::string_view::npos) return {};
  const std::size_t from = lane_end + tool_lane_end.size();
  std::size_t to = text.find("</history_tail>", from);
  // The closing tag of either wrapper ends the section, `</history_tail>` being preferred; with
  // neither, no guardrails are taken.
  if (to == std::string_view::npos) to = text.find("</ucmf_context_pack>", from);
  if (to == std::string_view::npos) return {};
  return pack_lane_lines(text.substr(from, to - from));
}

std::uint64_t joined_line_chars(const std::vector<std::string>& lines) {
  std::uint64_t chars = 0;
  for (const std::string& line : lines) chars += infra::utf8_char_count(line);
  // Counts the newlines between lines too: lengths 3 and 4 give 8. The empty case is split off
  // because 0 + 0 - 1 would wrap.
  return lines.empty() ? 0 : chars + lines.size() - 1;
}

}  // namespace

std::optional<std::string> extract_context_pack_lane(std::string_view text, std::string_view lane) {
  const std::string open = "<" + std::string(lane) + ">";
  const std::string close = "</" + std::string(lane) + ">";
  const std::size_t start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t from = start + open.size();
  const std::size_t end = text.find(close, from);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(infra::trim_whitespace(text.substr(from, end - from)));
}

std::string compact_transcript_for_budget(std::string_view text, std::size_t budget) {
  if (text.find("<history_tail>") == std::string_view::npos && text.find("<ucmf_context_pack>") == std::string_view::npos)
    return infra::truncate_chars(text, budget);

  ContextPackDraft draft;
  draft.task_state = lane_or(text, "lane_task_state", "N/A");
  draft.phase_state = lane_or(text, "lane_phase_state", "active_phase=unknown");
  draft.evidence_cards = lane_or(text, "lane_evidence_cards", "none");
  draft.recent_dialogue = pack_lane_lines(lane_or(text, "lane_recent_dialogue", "none"));
  draft.tool_envelopes =
      normalize_tool_continuity_lines_for_pack(pack_lane_lines(lane_or(text, "lane_tool_envelopes", "none")));
  // With both lanes empty the task becomes the one dialogue line, which reads "user: N/A" when the
  // task lane was missing too.
  if (draft.recent_dialogue.empty() && draft.tool_envelopes.empty())
    draft.recent_dialogue.push_back("user: " + draft.task_state);
  draft.mission_recap = lane_or(text, "lane_mission_recap", "");
  // The empty fallback above makes a missing recap lane and an empty one take the same path.
  if (draft.mission_recap.empty())
    draft.mission_recap = build_fallback_mission_recap_from_task_state(
        draft.task_state, draft.phase_state, draft.tool_envelopes.lines(), draft.recent_dialogue, std::nullopt);
  draft.guardrails = guardrail_lines(text);

  // The floor of 1 keeps the first three weights, and so the total, above zero even when those
  // lanes are empty; the other three may weigh nothing.
  const ContextPackLaneSizes weights{std::max<std::uint64_t>(infra::utf8_char_count(draft.mission_recap), 1),
                                     std::max<std::uint64_t>(infra::utf8_char_count(draft.task_state), 1),
                                     std::max<std::uint64_t>(infra::utf8_char_count(draft.phase_state), 1),
                                     infra::utf8_char_count(draft.evidence_cards),
                                     joined_line_chars(draft.recent_dialogue),
                                     joined_line_chars(draft.tool_envelopes.lines())};
  return render_context_pack_with_budget(draft, weights, budget);
}

}  // namespace ostrel::context_packs
