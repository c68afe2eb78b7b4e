// What a step asks of the runtime budget policy: how many of the request's
// tool results its tool lines leave unmentioned, whether a continuing turn's
// first step sees no tool work at all, the memory budgets of a window and
// whether a prompt asks for planning.
#include "context_packs/turn_analysis/runtime_budget_policy.hpp"
#include "context_packs/turn_analysis/complex_planning.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::context_packs {
namespace {

using infra::Json;
using llm::AnthropicMessage;

TEST(PathNameTokens, AreTheLowerCasedFileName) {
  // Both slashes separate folders on every platform, and only what follows the last one is used.
  // Trimming comes after that split, so "a/ b.txt " gives "b.txt", while blanks inside a name
  // stay. A path that ends in a separator has no file name and gives an empty list, not an empty
  // token, which would otherwise be found in any line.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {R"(C:\Users\Ann\Reports\Q3 Summary.PDF)", {"q3 summary.pdf"}},
      {"  README.md ", {"readme.md"}},
      {"/tmp/data/out.csv", {"out.csv"}},
      {"   ", {}},
      {"/tmp/data/", {}},
      {R"(folder\)", {}},
      {"a/ b.txt ", {"b.txt"}},
  };
  for (const auto& [text, tokens] : cases) EXPECT_EQ(normalized_path_name_tokens(text), tokens) << text;
}

TEST(ToolResultStringField, PrefersANonBlankSummaryValue) {
  // Each field tests another way for the summary to win or lose: a blank string and a number both
  // fall through to the top level, and a usable string wins and is trimmed, " p-1 " to "p-1". A
  // payload that is not an object has no fields at all and gives nothing.
  const Json payload = {{"result_summary", {{"file_path", "  "}, {"process_id", " p-1 "}, {"count", 3}}},
                        {"file_path", "top.txt"},
                        {"process_id", "p-2"},
                        {"count", "4"}};
  EXPECT_EQ(tool_result_string_field(payload, "file_path"), "top.txt") << "a blank summary value is passed over";
  EXPECT_EQ(tool_result_string_field(payload, "process_id"), "p-1");
  EXPECT_EQ(tool_result_string_field(payload, "count"), "4") << "the summary's number is no text";
  EXPECT_EQ(tool_result_string_field(payload, "missing"), std::nullopt);
  EXPECT_EQ(tool_result_string_field(Json("text"), "file_path"), std::nullopt);
}

TEST(UncoveredToolResults, CountsPayloadsNoLineMentions) {
  const Json windows_file = {{"file_path", R"(D:\Work\Drafts\Chapter ONE.docx)"}};
  // Has no path, id or tool name, so it can only be covered as a document search. For that it
  // needs a count, here inside the summary, together with a list of identities. The list may be
  // empty, since its presence is what counts.
  const Json document_search = {{"result_summary", {{"matched_total", 12}}}, {"doc_identities", Json::array()}};
  // The name can be matched whole or by the part after the last "__", so a line with
  // "create_issue" covers it, but one that shares only the "github__" prefix does not.
  const Json mcp_tool = {{"tool_name", "github__create_issue"}};
  // The same rule with a colon as the separator.
  const Json colon_tool = {{"tool_name", "browser:open_tab"}};
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<Json> payloads;
    // Counts payloads, not lines: two lines naming a.txt cover one payload, and a second payload
    // for b.txt still adds 1.
    std::uint64_t uncovered;
  };
  // A payload is tried in three steps. One shaped like a document search is covered by a line that
  // starts with document_search and a blank. Otherwise its tokens are looked for: file names
  // without their folders, and ids kept whole. The tool name is used only when there are no
  // tokens, so a python run with a.py is not covered by "python ran". A negative or fractional
  // count breaks the document shape and sends the payload on to its tokens, where "out/report.pdf"
  // is found as report.pdf. A payload that offers nothing to match stays uncovered whatever the
  // lines say.
  const std::vector<Case> cases = {
      {"no payloads", {"files path_ref=a.txt"}, {}, 0},
      {"no lines", {}, {windows_file, mcp_tool, colon_tool}, 3},
      {"file name in any letter case", {"files action=read path_ref=chapter one.DOCX"}, {windows_file}, 0},
      {"only the folder", {"files path_ref=D:/Work/Drafts"}, {windows_file}, 1},
      {"the top-level value when the summary's is blank",
       {"files out.csv"},
       {{{"result_summary", {{"file_path", " "}}}, {"file_path", "/data/out.csv"}}},
       0},
      {"the summary before the top level",
       {"files top.csv"},
       {{{"result_summary", {{"path_ref", "inner.csv"}}}, {"path_ref", "top.csv"}}},
       1},
      {"document search line in capitals", {"  DOCUMENT_SEARCH query=x"}, {document_search}, 0},
      {"document search needs the blank after the name", {"document_search:query"}, {document_search}, 1},
      {"a negative count is no count",
       {"document_search query=x"},
       {{{"matched_total", -1}, {"doc_identities", Json::array()}}},
       1},
      {"a fractional count is no count",
       {"document_search query=x"},
       {{{"matched_total", 1.5}, {"doc_identities", Json::array()}}},
       1},
      {"a count without identities",
       {"document_search query=x"},
       {{{"returned_count", 3}}},
       1},
      {"top patent numbers at the top level",
       {"document_search query=x"},
       {{{"total_count", 0}, {"top_patent_numbers", {"US1"}}}},
       0},
      {"without the document shape the tokens decide",
       {"document_search found report.pdf"},
       {{{"matched_total", -1}, {"doc_identities", Json::array()}, {"path_ref", "out/report.pdf"}}},
       0},
      {"recovery references", {"read x/y/result_7.json"}, {{{"display_ref", "artifacts/Result_7.json"}}}, 0},
      {"path handles and output paths",
       {"wrote chart.png and table.csv"},
       {{{"path_handles", {{{"handle", "h/chart.png"}}, 3}}}, {{"output_paths", {"out/table.csv"}}}},
       0},
      {"handle lists inside the summary are not read",
       {"wrote chart.png"},
       {{{"result_summary", {{"path_handles", {"h/chart.png"}}}}, {"tool_name", "python"}}},
       1},
      {"state and process ids whole",
       {"exec process=Proc-42 running", "images state=batch:7/3"},
       {{{"process_id", "PROC-42"}}, {{"result_summary", {{"continuation_state_id", "Batch:7/3"}}}}},
       0},
      {"tool name after the last __", {"create_issue done"}, {mcp_tool}, 0},
      {"whole tool name", {"GITHUB__CREATE_ISSUE"}, {mcp_tool}, 0},
      {"another tool", {"github__list"}, {mcp_tool}, 1},
      {"tool name after the last colon", {"open_tab ok"}, {colon_tool}, 0},
      {"the name is not used when tokens exist", {"python ran"}, {{{"tool_name", "python"}, {"file_path", "a.py"}}}, 1},
      {"nothing to match", {"anything"}, {{{"status", "ok"}}, Json("text"), Json::array()}, 3},
      {"counted once per payload whatever the lines", {"a.txt", "a.txt"}, {{{"path_ref", "a.txt"}}, {{"path_ref", "b.txt"}}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(uncovered_tool_continuity_record_count(c.lines, c.payloads), c.uncovered);
  }
}

TEST(CrossRequestToolRecovery, IsNeededWhenAContinuingFirstStepShowsNoToolWork) {
  // Always gives a user message with a single text block. The case about a second block has to
  // spell its message out.
  auto text = [](std::string body) { return AnthropicMessage{"user", {llm::TextBlock{std::move(body)}}}; };
  const AnthropicMessage tool_result{"user", {llm::ToolResultBlock{"c1", "done", std::nullopt}}};
  // The same result under the other role, to show that the block counts and not who sent it.
  const AnthropicMessage assistant_result{"assistant", {llm::ToolResultBlock{"c1", "done", std::nullopt}}};
  struct Case {
    const char* what;
    std::uint32_t step;
    bool continuation;
    std::vector<AnthropicMessage> messages;
    bool needed;
  };
  // Recovery is needed only at step 1 of a continuing turn, and only if no message shows tool
  // work, so an empty request needs it. Work shows as a tool result block or as a lane with at
  // least one line that is neither blank nor exactly "none"; "None" therefore counts as content.
  // Within a message only the first text block is read, and within that text only the first closed
  // lane, so a lane with no closing tag counts as absent. A later message can still supply the
  // work, which means that the search may not stop at the first text it meets.
  const std::vector<Case> cases = {
      {"later step", 2, true, {}, false},
      {"not continuing", 1, false, {}, false},
      {"no messages", 1, true, {}, true},
      {"a tool result", 1, true, {text("hi"), tool_result}, false},
      {"a tool result of any role", 1, true, {assistant_result}, false},
      {"lane of none and blanks", 1, true, {text("<lane_tool_envelopes>\nnone\n  \r\n</lane_tool_envelopes>")}, true},
      {"lane with a line", 1, true, {text("<lane_tool_envelopes>\nfiles read a.txt\r\n</lane_tool_envelopes>")}, false},
      {"None in capitals is content", 1, true, {text("<lane_tool_envelopes>\nNone\n</lane_tool_envelopes>")}, false},
      {"a lane without its closing tag", 1, true, {text("<lane_tool_envelopes>\nfiles read a.txt\n")}, true},
      {"only the first lane of a text",
       1,
       true,
       {text("<lane_tool_envelopes>none</lane_tool_envelopes><lane_tool_envelopes>files</lane_tool_envelopes>")},
       true},
      {"only the first text block of a message",
       1,
       true,
       {{"user",
         {llm::TextBlock{"question"}, llm::TextBlock{"<lane_tool_envelopes>\nfiles\n</lane_tool_envelopes>"}}}},
       true},
      {"a later message's lane decides",
       1,
       true,
       {text("question"), text("<lane_tool_envelopes>\nexec ls\n</lane_tool_envelopes>")},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cross_request_tool_recovery_needed(c.step, c.continuation, c.messages), c.needed);
  }
}

TEST(MemoryBudgets, TheOverrideCountsFrom500AndTheRecallBudgetFollowsTheLimit) {
  // An override that cannot be used is dropped, not repaired: "499" gives no value instead of
  // being raised to 500, and the same goes for a minus sign, a fraction or a blank between digits.
  // Outer blanks and a plus sign are accepted. Unset and empty text give the same answer, so
  // callers can't tell them apart by it.
  const std::vector<std::pair<std::optional<std::string_view>, std::optional<std::uint64_t>>> overrides = {
      {std::nullopt, std::nullopt}, {"499", std::nullopt}, {"500", 500},        {"+1200", 1200},
      {" 900 ", 900},               {"-900", std::nullopt}, {"900.5", std::nullopt}, {"", std::nullopt},
      {"9 00", std::nullopt}};
  for (const auto& [text, expected] : overrides)
    EXPECT_EQ(parse_memory_context_max_chars(text), expected) << text.value_or("(unset)");

  struct Case {
    std::uint64_t limit;
    SemanticRecallRenderBudget budget;
  };
  // The figures stop growing by a limit of 12000, which gives the same budget as 24000, and at 500
  // they are still well above nothing. In these rows the last figure agrees with four thirds of
  // the one before, rounded down: 350 gives 466 and 160 gives 213. For 420 that would be 560, but
  // it stays at 480.
  const std::vector<Case> cases = {
      {2800, {4, 175, 233, 350, 466}},
      {24000, {6, 220, 280, 420, 480}},
      {500, {2, 80, 120, 160, 213}},
      {12000, {6, 220, 280, 420, 480}},
  };
  for (const Case& c : cases) EXPECT_EQ(semantic_recall_render_budget_for_limit(c.limit), c.budget) << c.limit;
}

TEST(MemoryBudgets, WithoutOverrideTheOverlayLimitAndRenderBudgetFollowTheWindow) {
  struct Case {
    std::uint64_t window, limit;
    SemanticRecallRenderBudget budget;
  };
  // The rows agree with one percent of the window, at least 700, times 4, and at most 24000. A
  // window of 200000 gives 2000 * 4 = 8000. One of 64000 gives only 640, so the minimum applies
  // and the limit is 700 * 4 = 2800. One of 1000000 would give 40000 and is held at 24000.
  const std::vector<Case> cases = {
      {64000, 2800, {4, 175, 233, 350, 466}},
      {12000, 2800, {4, 175, 233, 350, 466}},  // at least 700 * 4
      {200000, 8000, {6, 220, 280, 420, 480}},
      {300000, 12000, {6, 220, 280, 420, 480}},
      {1000000, 24000, {6, 220, 280, 420, 480}},
      {10000000, 24000, {6, 220, 280, 420, 480}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runtime_memory_overlay_char_limit(c.window), c.limit) << c.window;
    // Takes the window, not the limit, yet must agree with the budget of the limit just checked:
    // 2800 and 12000 have the same figures here as in the test above.
    EXPECT_EQ(semantic_recall_render_budget(c.window), c.budget) << c.window;
  }
}


TEST(ComplexPlanning, FlagsStepsAndPlanningWords) {
  struct Case {
    // No value stands for a turn without prompt text. The task kind and the two flags can then
    // still ask for planning.
    std::optional<std::string> text;
    std::string task_kind;
    bool expand, follow_up, expected;
  };
  // Any one sign is enough. The task kind must be exactly "compare", and either flag decides
  // alone. In the text, a line break between words counts, and so does a sentence mark with more
  // text behind it; trailing blanks do not, so "Is it fine?  " is not flagged. The point in "1.5"
  // counts as such a mark. Planning words match in any letter case and inside longer words, but
  // "first" only in lower case, and "首先" is a sign where "先" alone is not.
  const std::vector<Case> cases = {
      {std::nullopt, "single", false, false, false},
      {std::nullopt, "compare", false, false, true},
      {std::nullopt, "Compare", false, false, false},
      {std::nullopt, "single", true, false, true},
      {std::nullopt, "single", false, true, true},
      {"hello there", "single", false, false, false},
      {"  one line\nanother  ", "single", false, false, true},
      {"first read it", "single", false, false, true},
      {"先看这个", "single", false, false, false},
      {"首先看这个", "single", false, false, true},
      {"Give me a STRATEGY", "single", false, false, true},
      {"分析一下", "single", false, false, true},
      {"Is it fine? Sure", "single", false, false, true},
      {"Is it fine?  ", "single", false, false, false},
      {"好的。谢谢", "single", false, false, true},
      {"What is the capital of France?", "single", false, false, false},
      {"Explanation needed", "single", false, false, true},  // "plan" inside a longer word
      {"First read it", "single", false, false, false},     // rule 4 is case-sensitive
      {"see version 1.5 notes", "single", false, false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(prompt_complex_planning(c.text, c.task_kind, c.expand, c.follow_up), c.expected)
        << c.text.value_or("-") << " / " << c.task_kind;
}

}  // namespace
}  // namespace ostrel::context_packs
