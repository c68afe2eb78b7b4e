// The pack's text format, the ranked list lanes, and golden packs of one
// draft with a mission and one without, in every rendering.
#include "context_packs/context_pack_text.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "context_packs/budgeted_context_pack.hpp"
#include "infra/text/utf8.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::context_packs {
namespace {

using llm::AnthropicMessage;
using Lines = std::vector<std::string>;

// The fixed size is what the tags and line breaks cost before a lane holds text. A lane costs
// twice the length of its name plus 8 characters; the six names add up to 107, which makes 262,
// and the outer pair of tags adds 30, giving 292. A guardrail line adds its own characters and one
// line break, so renaming a lane or rewording a guardrail moves these sums.
TEST(ContextPackText, FixedSizesOfTheFormat) {
  EXPECT_EQ(context_pack_fixed_chars({}), 292u);
  EXPECT_EQ(context_pack_fixed_chars(short_context_pack_guardrail_lines()), 494u);
  EXPECT_EQ(context_pack_fixed_chars(context_pack_guardrail_lines()), 730u);
  // Lane texts go in by position, so the order of the six strings is the order of the lanes. The
  // guardrail lines follow the last lane without tags of their own, and no line break comes after
  // the closing tag.
  EXPECT_EQ(render_context_pack_text({"m", "t", "p", "e", "d", "x"}, {"g1", "g2"}),
            "<history_tail>\n"
            "<lane_mission_recap>\nm\n</lane_mission_recap>\n"
            "<lane_task_state>\nt\n</lane_task_state>\n"
            "<lane_phase_state>\np\n</lane_phase_state>\n"
            "<lane_evidence_cards>\ne\n</lane_evidence_cards>\n"
            "<lane_recent_dialogue>\nd\n</lane_recent_dialogue>\n"
            "<lane_tool_envelopes>\nx\n</lane_tool_envelopes>\n"
            "g1\ng2\n"
            "</history_tail>");
}

TEST(ContextPackText, RankedLinesTakeWhatFits) {
  // The limit counts the characters of the joined result, with bullets and the line breaks between
  // lines included.
  struct Case {
    Lines lines;
    std::uint64_t limit;
    bool bullets;
    const char* text;
  };
  // Lines are taken from the front until one does not fit. ab and cd need 2 + 1 + 2 = 5
  // characters, so a limit of 4 stops after ab and does not cut cd. With bullets they need 4 + 1 +
  // 4 = 9, and a line that brings its bullet gets no second one. Where the bulleted abcdef fails
  // at 4, "- gh" would fit, but lines behind a failed one are not tried. The word none stands even
  // at a limit of 0, so a result can be longer than its limit.
  const std::vector<Case> cases = {
      {{}, 10, false, "none"},
      {{"abc"}, 0, false, "none"},
      {{"abcdef", "gh"}, 4, false, "abcd"},  // the first line cut to the limit
      {{"abcdef", "gh"}, 4, true, "none"},   // a bulleted first line is never cut
      {{"ab", "cd", "ef"}, 5, false, "ab\ncd"},
      {{"ab", "cd", "ef"}, 4, false, "ab"},
      {{"ab", "- cd"}, 9, true, "- ab\n- cd"},
      {{"ab", "- cd"}, 8, true, "- ab"},
      {{"éé", "ü"}, 4, false, "éé\nü"},  // characters, not bytes
  };
  for (const Case& c : cases)
    EXPECT_EQ(render_ranked_lines(c.lines, c.limit, c.bullets), c.text) << c.limit << " " << c.bullets;
}

// Dialogue lines go out as they are, while tool lines gain a bullet; the two lanes are checked
// apart because they differ in this.
TEST(ContextPackText, FullRenderingShowsEveryLineWithItsBullet) {
  ContextPackDraft draft{.mission_recap = "m", .task_state = "t", .phase_state = "p", .evidence_cards = "e",
                         .recent_dialogue = {"user: a", "assistant: b"}, .tool_envelopes = {"exec ls"}};
  const std::string text = render_full_context_pack_text(draft);
  EXPECT_NE(text.find("<lane_recent_dialogue>\nuser: a\nassistant: b\n</lane_recent_dialogue>"), std::string::npos) << text;
  // The draft sets no guardrails, so the outer closing tag must follow the tool lane directly,
  // without an empty line.
  EXPECT_NE(text.find("<lane_tool_envelopes>\n- exec ls\n</lane_tool_envelopes>\n</history_tail>"), std::string::npos) << text;
  // An emptied list keeps its lane and shows none between the tags.
  draft.tool_envelopes.clear();
  EXPECT_NE(render_full_context_pack_text(draft).find("<lane_tool_envelopes>\nnone\n</lane_tool_envelopes>"),
            std::string::npos);
}

// The full text's characters counted without rendering it, through empty
// lanes and lines, lines that bring their own bullet, several-byte letters
// and broken sequences at a line's ends.
TEST(ContextPackText, FullCharactersAreThoseOfTheFullRendering) {
  // A lane text ending in this sequence is followed by the format's own line break, so counting
  // the pieces one by one has to give the same number as counting the joined text.
  const std::string broken = "\xE2\x82";  // a three-byte letter cut short
  const std::vector<ContextPackDraft> drafts = {
      {},
      {.guardrails = context_pack_guardrail_lines()},
      {.mission_recap = "m", .task_state = "t", .phase_state = "p", .evidence_cards = "e",
       .recent_dialogue = {"user: a", "assistant: b"}, .tool_envelopes = {"exec ls", "- files write a", "-x"},
       .guardrails = context_pack_guardrail_lines()},
      {.recent_dialogue = {""}, .tool_envelopes = {"- "}},
      {.recent_dialogue = {"", ""}, .tool_envelopes = {"", "- "}},
      {.mission_recap = "m\u00e9" + broken, .task_state = broken + "t", .recent_dialogue = {broken, "\u20ac" + broken},
       .tool_envelopes = {broken + "x", "- \u20ac", broken}},
  };
  for (std::size_t i = 0; i < drafts.size(); ++i)
    EXPECT_EQ(full_context_pack_chars(drafts[i]), infra::utf8_char_count(render_full_context_pack_text(drafts[i])))
        << "draft " << i;
}

AnthropicMessage said(std::string role, std::string text) { return {std::move(role), {llm::TextBlock{std::move(text)}}}; }

// Both families of golden packs come from the same messages, policy and tool lines. The mission
// pointer is the one difference, and null gives the fallback packs.
ContextPackDraft golden_draft(const llm::MissionView* mission) {
  // Static, so the messages are built once and outlive the call, whatever the returned draft keeps
  // of them.
  static const std::vector<AnthropicMessage> messages = {
      said("user", "Map the solid-state battery patents filed in Europe since 2018."),
      said("assistant", "I will search the patent index first, then read the strongest families."),
      said("user", "Focus on sulfide electrolytes and leave out the pure polymer ones."),
      said("assistant", "Searching for sulfide electrolyte families now."),
      said("user", "Internal runtime recovery: the last search timed out, retry once."),
      said("user", "Also note which applicants file most often."),
  };
  static const runtime::ContextPolicy policy;
  // The first search appears twice and the last line brings its own bullet, so the golden files
  // also pin how repeated and already bulleted lines come out.
  static const Lines tool_lines = {
      "search query=\"sulfide solid electrolyte\" matched_total=412 returned_count=20",
      "files cat \"@tool:search_1/results.ndjson\"",
      "web_fetch https://register.example.org/EP3456789",
      "files write \"@session/applicants.csv\" bytes=2048",
      "search query=\"sulfide solid electrolyte\" matched_total=412 returned_count=20",
      "- exec sort applicants.csv",
  };
  return build_context_pack_draft({.messages = messages,
                                   .policy = policy,
                                   .problem_tag = "patent_landscape",
                                   .step = 4,
                                   .step_limit = 12,
                                   .tool_lines = tool_lines,
                                   .evidence_card_count = 7,
                                   .mission = mission});
}

TEST(ContextPackText, GoldenPacks) {
  const llm::MissionView mission{
      .objective = "Map the solid-state battery patents filed in Europe since 2018.",
      .constraints = {"Sulfide electrolytes only", "Europe since 2018"},
      .progress_summary = "status=in_progress; focus=applicant ranking; completed=first search | register check; "
                          "next=count families per applicant",
      .latest_intent = "Also note which applicants file most often.",
      .revision = 1,
      .progress_revision = 2,
      .source = "first_user"};
  // The six numbers add up to 15700, so they cannot all be granted within a budget of 800 or 2000;
  // the budgeted rendering has to scale or cut.
  const ContextPackLaneSizes weights{6000, 1500, 1800, 3000, 2200, 1200};
  enum class Form { full, budgeted, minimal };
  // The budget is read only for the budgeted form and stays 0 in the other rows.
  struct Case {
    const char* file;
    bool with_mission;
    Form form;
    std::uint64_t budget;
    std::uint64_t chars;
  };
  // The full fallback pack has 1888 characters and would fit into 2000, yet the budgeted one has
  // 1602: a text that fits as a whole is still rendered lane by lane under the budget. The minimal
  // fallback pack has 808, so at a budget of 800 it could not stand in for the budgeted one, which
  // ends at 791.
  const std::vector<Case> cases = {
      {"mission_full.txt", true, Form::full, 0, 2077},
      {"mission_budget_800.txt", true, Form::budgeted, 800, 791},
      {"mission_budget_2000.txt", true, Form::budgeted, 2000, 1791},
      {"mission_minimal.txt", true, Form::minimal, 0, 791},
      {"fallback_full.txt", false, Form::full, 0, 1888},
      {"fallback_budget_800.txt", false, Form::budgeted, 800, 791},
      {"fallback_budget_2000.txt", false, Form::budgeted, 2000, 1602},
      {"fallback_minimal.txt", false, Form::minimal, 0, 808},
  };
  for (const Case& c : cases) {
    const ContextPackDraft draft = golden_draft(c.with_mission ? &mission : nullptr);
    const std::string text = c.form == Form::full       ? render_full_context_pack_text(draft)
                             : c.form == Form::minimal ? render_minimal_context_pack_text(draft)
                                                       : render_context_pack_with_budget(draft, weights, c.budget);
    const auto path = test::source_dir() / "tests/context_packs/golden" / c.file;
    EXPECT_EQ(text, test::read_text(path)) << c.file << ":\n" << text;
    // Replacing a golden file with new output satisfies the comparison above, but this one still
    // fails until the number in the table is changed too.
    EXPECT_EQ(infra::utf8_char_count(text), c.chars) << c.file;
    // The other two forms take no budget and promise no upper size.
    if (c.form == Form::budgeted) {
      EXPECT_LE(infra::utf8_char_count(text), c.budget) << c.file;
    }
  }
}

}  // namespace
}  // namespace ostrel::context_packs
