/*
 * Fits a context pack into a character budget by dividing it among six text lanes and cutting each
 * to its share. Allocation measures what each lane needs and hands out characters in weighted
 * rounds; rendering then cuts the same texts to those grants, so a change to one side must be
 * matched on the other. The minimal form takes no budget: it keeps chosen mission lines, each with
 * its own limit, and drops evidence, dialogue and tools.
 */
#include "context_packs/budgeted_context_pack.hpp"

#include <algorithm>
#include <limits>

#include "context_packs/context_pack_text.hpp"
#include "infra/text/regex.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::context_packs {

namespace {

// The lane order is mission, task, phase, evidence, dialogue, tools. Weights, grants and the
// rendered parts all use these positions, so they must change together.
constexpr std::size_t lane_count = 6;
constexpr std::size_t dialogue_lane = 4;
constexpr std::size_t tool_lane = 5;

const infra::Regex& card_count_pattern() {
  static const infra::Regex pattern = infra::Regex::fixed(R"((?i)frontend_only:\s*(\d+)\s+cards captured)");
  return pattern;
}

// Caps at the largest value instead of wrapping, since a wrapped product would give a lane a
// meaninglessly small share. The division tests for overflow before it can happen.
std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

// Counts the characters of the lines plus one separator between neighbours: lines of 3 and 5
// characters need 9. No lines need 0, which also keeps the subtraction from wrapping.
std::uint64_t list_lane_need(const std::vector<std::string>& lines) {
  std::uint64_t need = 0;
  for (const std::string& line : lines) need += infra::utf8_char_count(line);
  return lines.empty() ? 0 : need + lines.size() - 1;
}

struct LaneShare {
  std::uint64_t need = 0;
  std::uint64_t weight = 0;
  std::uint64_t minimum = 0;
  std::uint64_t granted = 0;
  bool active = false;
};

// One round: each active lane, in order, takes its proportional share of
// what is left; returns whether anything was granted and whether the
// allocation is over.
struct RoundOutcome {
  bool granted = false;
  bool finished = false;
};

RoundOutcome allocation_round(std::array<LaneShare, lane_count>& lanes, std::uint64_t& available) {
  std::uint64_t total = 0;
  std::array<bool, lane_count> in_round{};
  for (std::size_t i = 0; i < lane_count; ++i)
    if (lanes[i].active) {
      // The total covers the lanes active at the start and stays fixed for the round, even when a
      // lane is satisfied midway.
      in_round[i] = true;
      total += std::max<std::uint64_t>(lanes[i].weight, 1);
    }
  RoundOutcome outcome;
  for (std::size_t i = 0; i < lane_count; ++i) {
    if (!in_round[i]) continue;
    LaneShare& lane = lanes[i];
    if (lane.granted >= lane.need) {
      lane.active = false;
      continue;
    }
    // The divisor stays fixed while `available` shrinks. With 100 characters and two lanes of
    // weight 1 that each need 100, the first gets 50 and the second 50 * 1 / 2 = 25; the remaining
    // 25 go to the next round.
    std::uint64_t share = saturating_product(available, std::max<std::uint64_t>(lane.weight, 1)) / total;
    // The minimum lifts a share that rounded down to 0, and the open need caps it, so a lane is
    // not granted more than it can use.
    share = std::min(std::max(share, lane.minimum), lane.need - lane.granted);
    if (share == 0) continue;
    lane.granted += share;
    outcome.granted = true;
    if (lane.granted >= lane.need) lane.active = false;
    // The last characters are gone. `available` is not reduced here, so the caller must stop on
    // `finished` rather than on a zero.
    if (share >= available) {
      outcome.finished = true;
      return outcome;
    }
    available -= share;
  }
  return outcome;
}

}  // namespace

const std::vector<std::string>& short_context_pack_guardrail_lines() {
  static const std::vector<std::string> lines{
      "Guardrail: evidence cards are UI-only; ground claims in original tool outputs.",
      "Guardrail: counts may be total vs page/subset-scoped; finish paging and verify max dates before absence/time-trend "
      "claims."};
  return lines;
}

// A card count found anywhere in the text replaces the whole text with one short line that keeps
// only the number. Blank text becomes "none", so the evidence lane needs at least those four
// characters.
std::string compact_context_pack_evidence(std::string_view text) {
  if (const auto match = card_count_pattern().find(text))
    return "frontend_only: " + std::string(match->group(1)) + " cards captured; UI-only, not grounding corpus.";
  const std::string_view trimmed = infra::trim_whitespace(text);
  return trimmed.empty() ? "none" : std::string(trimmed);
}

ContextPackLaneSizes allocate_context_pack_lanes(const ContextPackDraft& draft, const ContextPackLaneSizes& weights,
                                                   std::uint64_t budget) {
  // The fixed parts are paid for first, measured with the short guardrails that rendering puts in
  // place of the draft's own. A budget that does not exceed them leaves every lane at 0.
  const std::uint64_t fixed =
      context_pack_fixed_chars(draft.guardrails.empty() ? std::vector<std::string>{} : short_context_pack_guardrail_lines());
  std::uint64_t available = budget > fixed ? budget - fixed : 0;

  std::array<LaneShare, lane_count> lanes;
  lanes[0].need = infra::utf8_char_count(draft.mission_recap);
  lanes[1].need = infra::utf8_char_count(draft.task_state);
  lanes[2].need = infra::utf8_char_count(draft.phase_state);
  lanes[3].need = infra::utf8_char_count(compact_context_pack_evidence(draft.evidence_cards));
  lanes[dialogue_lane].need = list_lane_need(draft.recent_dialogue);
  lanes[tool_lane].need = draft.tool_envelopes.bulleted_chars();
  for (std::size_t i = 0; i < lane_count; ++i) {
    // Mission, task and phase get a weight and a minimum of at least 1, so a zero weight from the
    // caller does not shut them out.
    lanes[i].weight = i < 3 ? std::max<std::uint64_t>(weights[i], 1) : weights[i];
    lanes[i].minimum = i < 3 ? 1 : 0;
    lanes[i].active = lanes[i].need > 0;
  }
  // Dialogue has a guaranteed character only when there are no tool envelopes; otherwise that
  // guarantee goes to the tools.
  lanes[dialogue_lane].minimum = !draft.recent_dialogue.empty() && draft.tool_envelopes.empty() ? 1 : 0;
  lanes[tool_lane].minimum = draft.tool_envelopes.empty() ? 0 : 1;

  while (available > 0 && std::ranges::any_of(lanes, &LaneShare::active)) {
    const RoundOutcome round = allocation_round(lanes, available);
    if (round.finished) break;
    // Another round is worth running only if this one granted something. With 1 character left and
    // weights 1 and 3, both shares round to 0, and without the step below the loop would not end.
    if (round.granted) continue;
    // Shares all rounded down to nothing: the heaviest lane (the later on a tie) takes one character.
    std::size_t pick = lane_count;
    for (std::size_t i = 0; i < lane_count; ++i)
      if (lanes[i].active && (pick == lane_count || lanes[i].weight >= lanes[pick].weight)) pick = i;
    if (pick == lane_count) break;
    ++lanes[pick].granted;
    --available;
    if (lanes[pick].granted >= lanes[pick].need) lanes[pick].active = false;
  }

  ContextPackLaneSizes granted{};
  for (std::size_t i = 0; i < lane_count; ++i) granted[i] = lanes[i].granted;
  return granted;
}

std::string render_context_pack_with_budget(const ContextPackDraft& draft, const ContextPackLaneSizes& weights,
                                            std::uint64_t budget) {
  const ContextPackLaneSizes granted = allocate_context_pack_lanes(draft, weights, budget);
  const std::string mission = truncate_pack_text(draft.mission_recap, granted[0]);
  const std::string task = truncate_pack_text(draft.task_state, granted[1]);
  const std::string phase = truncate_pack_text(draft.phase_state, granted[2]);
  // Cuts the compacted evidence, the same text whose length was measured for the lane. A grant of
  // 0 shows "none" instead of a blank.
  const std::string evidence =
      granted[3] == 0 ? "none" : truncate_pack_text(compact_context_pack_evidence(draft.evidence_cards), granted[3]);
  const std::string dialogue =
      granted[dialogue_lane] == 0 ? "none" : render_ranked_lines(draft.recent_dialogue, granted[dialogue_lane], false);
  const std::string tools =
      granted[tool_lane] == 0 ? "none" : render_ranked_lines(draft.tool_envelopes.lines(), granted[tool_lane], true);
  const std::vector<std::string> no_guardrails;
  return render_context_pack_text({mission, task, phase, evidence, dialogue, tools},
                                  draft.guardrails.empty() ? no_guardrails : short_context_pack_guardrail_lines());
}

std::string render_minimal_context_pack_text(const ContextPackDraft& draft) {
  struct MissionLinePrefix {
    std::string_view prefix;
    std::uint64_t chars;
  };
  // The order here is the order of the output, whatever order the recap has. The colon belongs to
  // the prefix, so "progress:" does not match a "progress_revision:" line.
  static constexpr std::array<MissionLinePrefix, 6> kept_prefixes{{{"objective:", 120},
                                                                   {"latest_intent:", 120},
                                                                   {"constraints:", 70},
                                                                   {"progress:", 80},
                                                                   {"progress_revision:", 80},
                                                                   {"source:", 120}}};
  const std::string_view recap = infra::trim_whitespace(draft.mission_recap);
  std::string mission;
  if (recap.empty()) {
    mission = "none";
  } else {
    std::vector<std::string_view> lines;
    // A recap without a further newline ends at its own size, and the next start then lies past
    // the end and stops the loop.
    for (std::size_t start = 0; start <= recap.size();) {
      const std::size_t end = std::min(recap.find('\n', start), recap.size());
      lines.push_back(infra::trim_whitespace(recap.substr(start, end - start)));
      start = end + 1;
    }
    const bool has_objective =
        std::ranges::any_of(lines, [](std::string_view line) { return line.starts_with("objective:"); });
    // Without an objective line the recap is treated as free text and cut as a whole to 360
    // characters.
    if (!has_objective) {
      mission = truncate_pack_text(recap, 360);
    } else {
      for (const MissionLinePrefix& kept : kept_prefixes) {
        const auto line =
            std::ranges::find_if(lines, [&](std::string_view l) { return l.starts_with(kept.prefix); });
        // A missing field leaves no blank line, and of several lines with the same prefix the
        // first is taken. The limit counts the prefix too.
        if (line == lines.end()) continue;
        if (!mission.empty()) mission += '\n';
        mission += truncate_pack_text(*line, kept.chars);
      }
    }
  }
  // Task and phase go in trimmed but uncut, so the result has no overall upper length.
  return render_context_pack_text({mission, infra::trim_whitespace(draft.task_state),
                                   infra::trim_whitespace(draft.phase_state), "none", "none", "none"},
                                  {});
}

}  // namespace ostrel::context_packs
