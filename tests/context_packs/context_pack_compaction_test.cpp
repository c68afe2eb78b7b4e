// Packs found in an over-budget request, rebuilt within a character budget.
#include "context_packs/context_pack_compaction.hpp"

#include <gtest/gtest.h>

#include <string>

#include "context_packs/budgeted_context_pack.hpp"
#include "context_packs/context_pack_text.hpp"
#include "infra/text/utf8.hpp"
#include "support/text_files.hpp"

namespace ostrel::context_packs {
namespace context_pack_compaction_test {

// Feeds transcripts to compact_transcript_for_budget and reads the lanes of the result back by
// tag. Text without a pack wrapper is simply cut; a pack is taken apart into lanes, which are
// cleaned, given defaults where missing, fitted to the budget and rendered in the history_tail
// wrapper. This helper reports a missing lane but still returns a marker text, so the calling test
// goes on and its comparison fails too, instead of reading an empty optional.
std::string lane(std::string_view text, std::string_view tag) {
  auto found = extract_context_pack_lane(text, tag);
  EXPECT_TRUE(found) << tag << " in " << text;
  return found.value_or("<missing>");
}

// These are expectations, not assertions, so a failure here does not stop the calling test.
void expect_six_lanes(const std::string& text) {
  EXPECT_TRUE(text.starts_with("<history_tail>\n")) << text;
  EXPECT_TRUE(text.ends_with("</history_tail>")) << text;
  for (std::string_view tag : context_pack_lane_tags) EXPECT_TRUE(extract_context_pack_lane(text, tag)) << tag;
}

// A pack under another wrapper name whose lanes need tidying: the dialogue has a carriage return
// and a blank line, and the tool lane holds one line twice, with and without its bullet, plus a
// "none" placeholder.
const std::string old_pack =
    "<ucmf_context_pack>\n"
    "<lane_mission_recap>\nobjective: compare two laptops\n</lane_mission_recap>\n"
    "<lane_task_state>\nwhich one is lighter?\n</lane_task_state>\n"
    "<lane_phase_state>\nactive_phase=explore step=3/10\n</lane_phase_state>\n"
    "<lane_evidence_cards>\nfrontend_only: 4 cards captured; do not use evidence cards as answer corpus.\n"
    "</lane_evidence_cards>\n"
    "<lane_recent_dialogue>\nuser: compare them\r\n\nassistant: on it\n</lane_recent_dialogue>\n"
    "<lane_tool_envelopes>\n- web_search laptops weight\nweb_search laptops weight\n- fetch https://a.example\n"
    "none\n</lane_tool_envelopes>\n"
    "Evidence/source cards are UI display artifacts.\n"
    "</ucmf_context_pack>";

TEST(ContextPackCompaction, TextWithoutAPackIsCutAsText) {
  // The budget counts the kept characters, not the dots: 4 gives four letters and "...", seven in
  // all, while a text of exactly 10 passes a budget of 10 whole.
  EXPECT_EQ(compact_transcript_for_budget("abcdefghij", 4), "abcd...");
  EXPECT_EQ(compact_transcript_for_budget("abcdefghij", 10), "abcdefghij");
  EXPECT_EQ(compact_transcript_for_budget("<lane_task_state>x</lane_task_state>", 3), "<la...")
      << "lane tags alone are not a pack";
}

TEST(ContextPackCompaction, APackIsReadBackAndRenderedAgainInTheCurrentWrapper) {
  const std::string text = compact_transcript_for_budget("said before\n" + old_pack + "\nsaid after", 10000);
  expect_six_lanes(text);
  EXPECT_EQ(text.find("said"), std::string::npos) << "text around the pack is not kept";
  EXPECT_EQ(lane(text, "lane_mission_recap"), "objective: compare two laptops");
  EXPECT_EQ(lane(text, "lane_task_state"), "which one is lighter?");
  EXPECT_EQ(lane(text, "lane_phase_state"), "active_phase=explore step=3/10");
  EXPECT_EQ(lane(text, "lane_evidence_cards"), "frontend_only: 4 cards captured; UI-only, not grounding corpus.");
  EXPECT_EQ(lane(text, "lane_recent_dialogue"), "user: compare them\nassistant: on it");
  EXPECT_EQ(lane(text, "lane_tool_envelopes"), "- fetch https://a.example\n- web_search laptops weight")
      << "ranked again: bullets regained, the repeat and the placeholder gone";
  for (const std::string& line : short_context_pack_guardrail_lines()) EXPECT_NE(text.find(line), std::string::npos);
}

TEST(ContextPackCompaction, MissingLanesGetTheirDefaults) {
  const std::string text = compact_transcript_for_budget("<history_tail>\nonly words\n</history_tail>", 10000);
  expect_six_lanes(text);
  EXPECT_TRUE(lane(text, "lane_mission_recap").starts_with("fallback_goal_from_task_state: N/A; phase: active_phase=unknown"))
      << text;
  EXPECT_EQ(lane(text, "lane_task_state"), "N/A");
  EXPECT_EQ(lane(text, "lane_evidence_cards"), "none");
  EXPECT_EQ(lane(text, "lane_recent_dialogue"), "user: N/A") << "with neither list the task stands in";
  EXPECT_EQ(lane(text, "lane_tool_envelopes"), "none");
  for (const std::string& line : short_context_pack_guardrail_lines()) EXPECT_EQ(text.find(line), std::string::npos)
      << "no guardrail lines without the closing tags";
}

TEST(ContextPackCompaction, TheBudgetShrinksTheLanesInProportion) {
  std::string pack = old_pack;
  // The dialogue gains 200 repeats of 12 characters, 2400 in all, far more than the 900 allowed
  // below.
  pack.replace(pack.find("on it"), 5, test::repeat("long answer ", 200));
  const std::string full = compact_transcript_for_budget(pack, 100000);
  const std::string fitted = compact_transcript_for_budget(pack, 900);
  expect_six_lanes(fitted);
  EXPECT_LE(infra::utf8_char_count(fitted), 900u);
  EXPECT_LT(infra::utf8_char_count(fitted), infra::utf8_char_count(full));
  EXPECT_LT(lane(fitted, "lane_recent_dialogue").size(), lane(full, "lane_recent_dialogue").size());

  // 100 is below the 494 characters that the wrapper, tags and short guardrails take by
  // themselves, so no lane gets a share and the result is longer than its budget.
  const std::string below = compact_transcript_for_budget(pack, 100);
  expect_six_lanes(below);
  EXPECT_GT(infra::utf8_char_count(below), 100u);
  EXPECT_EQ(lane(below, "lane_mission_recap"), "");
  EXPECT_EQ(lane(below, "lane_task_state"), "");
  EXPECT_EQ(lane(below, "lane_phase_state"), "");
  // These three lanes show a placeholder when nothing is granted, while the first three stay
  // empty.
  for (std::string_view tag : {"lane_evidence_cards", "lane_recent_dialogue", "lane_tool_envelopes"})
    EXPECT_EQ(lane(below, tag), "none") << tag;
  EXPECT_EQ(infra::utf8_char_count(below), 494u + 3 * 4) << "the fixed size with the short guardrails, three \"none\"";
}

TEST(ContextPackCompaction, LanesAreTheTrimmedTextBetweenTheFirstTags) {
  // The first opening and first closing tag count, so the second pair is ignored and a closing tag
  // that comes first gives no lane. An empty lane is found and gives an empty string, which
  // differs from nullopt.
  EXPECT_EQ(extract_context_pack_lane("<a> x </a><a>y</a>", "a"), "x");
  EXPECT_EQ(extract_context_pack_lane("</a><a>x", "a"), std::nullopt);
  EXPECT_EQ(extract_context_pack_lane("x</a>", "a"), std::nullopt);
  EXPECT_EQ(extract_context_pack_lane("<a></a>", "a"), "");
}

}  // namespace context_pack_compaction_test
}  // namespace ostrel::context_packs
