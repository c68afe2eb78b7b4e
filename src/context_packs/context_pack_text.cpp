/*
 * Puts six lane texts and the guardrail lines into one tagged text, fits lists of lines into a
 * character limit, and works out the size of a full pack without building it. The full rendering
 * and its count are separate paths that must agree, so a change to how a lane is joined, bulleted
 * or replaced by "none" belongs in both.
 */
#include "context_packs/context_pack_text.hpp"

#include "infra/text/utf8.hpp"

namespace ostrel::context_packs {

namespace {

std::string bulleted(std::string_view line) {
  return line.starts_with("- ") ? std::string(line) : "- " + std::string(line);
}

std::uint64_t lines_joined_chars(const std::vector<std::string>& lines) {
  std::uint64_t chars = 0;
  for (const std::string& line : lines) chars += infra::utf8_char_count(line);
  // Two lines of 2 and 1 characters give 3 plus one line feed, 4. An empty list is handled apart
  // because the unsigned "- 1" would wrap around.
  return lines.empty() ? 0 : chars + lines.size() - 1;
}

// What render_ranked_lines gives of lines under a limit they all fit.
std::uint64_t whole_lane_chars(std::uint64_t joined_chars) { return joined_chars == 0 ? 4 : joined_chars; }  // "none"

}  // namespace

std::string render_context_pack_text(const ContextPackLaneTexts& lanes, const std::vector<std::string>& guardrails) {
  std::string text = "<history_tail>\n";
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    const std::string_view tag = context_pack_lane_tags[i];
    text.append("<").append(tag).append(">\n").append(lanes[i]).append("\n</").append(tag).append(">\n");
  }
  for (const std::string& line : guardrails) text.append(line).append("\n");
  text += "</history_tail>";
  return text;
}

// Measures a real rendering with six empty lanes, so a change to the tags or line feeds is counted
// without a constant to update.
std::uint64_t context_pack_fixed_chars(const std::vector<std::string>& guardrails) {
  return infra::utf8_char_count(render_context_pack_text({}, guardrails));
}

std::string render_ranked_lines(const std::vector<std::string>& lines, std::uint64_t limit, bool bullets) {
  if (lines.empty() || limit == 0) return "none";
  std::string out;
  std::uint64_t used = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string line = bullets ? bulleted(lines[i]) : lines[i];
    const std::uint64_t needed = used + (i == 0 ? 0 : 1) + infra::utf8_char_count(line);
    // The first line that does not fit ends the loop, even if a later one would. With limit 6,
    // lines of 3, 4 and 1 characters need 3, then 3+1+4=8, so just the first is kept.
    if (needed > limit) {
      if (i == 0 && !bullets) out = truncate_pack_text(line, limit);
      break;
    }
    if (i > 0) out += '\n';
    out += line;
    used = needed;
  }
  return out.empty() ? "none" : out;
}

std::string truncate_pack_text(std::string_view text, std::uint64_t chars) {
  return std::string(infra::utf8_prefix(text, chars));
}

std::string render_full_context_pack_text(const ContextPackDraft& draft) {
  const std::string dialogue =
      render_ranked_lines(draft.recent_dialogue, lines_joined_chars(draft.recent_dialogue), false);
  // Every tool line fits its whole lane: the lane is the lines' kept text.
  const std::string tools = draft.tool_envelopes.empty() ? "none" : draft.tool_envelopes.bulleted_text();
  // The lanes are passed as views, so the two strings built above have to live until this call
  // returns.
  return render_context_pack_text(
      {draft.mission_recap, draft.task_state, draft.phase_state, draft.evidence_cards, dialogue, tools}, draft.guardrails);
}

std::uint64_t full_context_pack_chars(const ContextPackDraft& draft) {
  // Every lane sits between line feeds, so its characters add up on their own.
  return context_pack_fixed_chars(draft.guardrails) + infra::utf8_char_count(draft.mission_recap) +
         infra::utf8_char_count(draft.task_state) + infra::utf8_char_count(draft.phase_state) +
         infra::utf8_char_count(draft.evidence_cards) + whole_lane_chars(lines_joined_chars(draft.recent_dialogue)) +
         whole_lane_chars(draft.tool_envelopes.bulleted_chars());
}

llm::ContentBlock context_pack_block(std::string text) {
  return llm::ContextPayloadBlock{.kind = std::string(context_pack_block_kind), .payload = infra::OrderedJson(std::move(text))};
}

}  // namespace ostrel::context_packs
