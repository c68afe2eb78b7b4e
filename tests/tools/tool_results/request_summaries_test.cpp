// Reading the current request's tool results back out of the conversation:
// request scope, category, summary lines and the follow-up hint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "tools/tool_results/artifact_folder.hpp"
#include "tools/tool_results/request_summaries.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// Puts all results into one user message after an assistant text, with the ids c0, c1 and so on.
// The leading message holds no tool result, so the code under test also has to pass over ordinary
// text.
std::vector<llm::AnthropicMessage> conversation(const std::vector<Json>& contents) {
  llm::AnthropicMessage message{"user", {}};
  for (std::size_t i = 0; i < contents.size(); ++i)
    message.content.emplace_back(llm::ToolResultBlock{"c" + std::to_string(i), contents[i], std::nullopt});
  return {llm::AnthropicMessage{"assistant", {llm::TextBlock{"working"}}}, message};
}

// The extra members are merged in last and replace the defaults, which is how a case moves a
// receipt to request r2 or gives it a tool_name that is not text.
Json receipt(std::string tool_name, Json summary = Json::object(), Json extra = Json::object()) {
  Json content{{"mode", "tool_result_v2"},
               {"payload_tier", "protocol_receipt"},
               {"request_id", "r1"},
               {"tool_name", std::move(tool_name)},
               {"result_summary", std::move(summary)}};
  content.update(extra);
  return content;
}

TEST(RequestSummaries, RequestScope) {
  struct Case {
    Json content;
    std::string request_id;
    bool in_scope;
  };
  // The request id is compared after trimming, or found inside the artifact ref. It must match
  // there as a whole, so r1 does not match tr_r10_3_call_9, and a/b and a.b must not end up as the
  // same ref. Either sign is enough: with request_id r2 and a ref of r1 the result belongs to r1.
  // A blank request matches nothing, and a bare string is out of scope even when it looks like a
  // ref.
  const std::vector<Case> cases = {
      {{{"request_id", " r1 "}}, "r1", true},
      {{{"artifact_ref", "tr_r1_3_call_9"}}, "r1", true},
      {{{"artifact_ref", "tr_r10_3_call_9"}}, "r1", false},
      {{{"artifact_ref", artifact_ref_for("a.b", 3, "c")}}, "a.b", true},
      {{{"artifact_ref", artifact_ref_for("a/b", 3, "c")}}, "a/b", true},
      {{{"artifact_ref", artifact_ref_for("a/b", 3, "c")}}, "a.b", false},
      {{{"request_id", "r1"}}, "  ", false},
      {{{"request_id", "r2"}, {"artifact_ref", "tr_r1_0_c"}}, "r1", true},
      {Json("tr_r1_0_c"), "r1", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tool_result_content_matches_request_scope(c.content, c.request_id), c.in_scope) << c.content.dump();
}

TEST(RequestSummaries, CategoryAndPlanReaders) {
  EXPECT_EQ(tool_result_content_category(
                {{"result_category", "semantic_source"}, {"result_summary", {{"result_category", "state_result"}}}}),
            ToolResultCategory::semantic_source);
  // Category names are case-sensitive. One that does not read is treated as absent, so the
  // summary's value is used in its place.
  EXPECT_EQ(tool_result_content_category(
                {{"result_category", "Semantic_Source"}, {"result_summary", {{"result_category", "state_result"}}}}),
            ToolResultCategory::state_result);
  EXPECT_EQ(tool_result_content_category({{"result_summary", {{"result_category", "bogus"}}}}), std::nullopt);

  const Json plan{{"artifact_ref", "tr_x"}, {"source", "wire_result"}};
  // The plan is taken from preferred_read_request when exact_read_plan is absent; a plan that is
  // present but unreadable blocks this fallback, as the next check shows.
  EXPECT_EQ(tool_result_exact_read_plan({{"preferred_read_request", plan}})->artifact_ref, "tr_x");
  EXPECT_EQ(tool_result_exact_read_plan({{"exact_read_plan", "bad"}, {"preferred_read_request", plan}}), std::nullopt)
      << "a present plan that does not read is not replaced";

  // The plan's ref is trimmed and listed after the other refs.
  EXPECT_EQ(tool_result_recovery_refs({{"preferred_followup_path_ref", "@h/f"},
                                       {"exact_read_plan", {{"artifact_ref", " tr_y "}, {"source", "wire_result"}}}}),
            (std::vector<std::string>{"@h/f", "tr_y"}));
  // The ref tr_y occurs both as display_ref and in the plan but is listed once, at its first
  // place.
  EXPECT_EQ(tool_result_recovery_refs({{"display_ref", "tr_y"},
                                       {"recovery_entry_ref", "@h/r"},
                                       {"exact_read_plan", {{"artifact_ref", "tr_y"}, {"source", "wire_result"}}}}),
            (std::vector<std::string>{"tr_y", "@h/r"}));
}

TEST(RequestSummaries, FieldLookupTriesEachKeyInTheSummaryThenAtTheTop) {
  // The summary wins over the top level, but a blank value there counts as missing.
  EXPECT_EQ(summary_string_field({{"status", "top"}, {"result_summary", {{"status", "inner"}}}}, {"status"}), "inner");
  EXPECT_EQ(summary_string_field({{"status", "top"}, {"result_summary", {{"status", "  "}}}}, {"status"}), "top");
  // The order of the keys outranks the place: command_preview is looked for in both places before
  // command is tried, so "a" at the top beats "b" in the summary.
  EXPECT_EQ(summary_string_field({{"command_preview", "a"}, {"result_summary", {{"command", "b"}}}},
                                 {"command_preview", "command"}),
            "a");
  // Only non-negative JSON integers count. The text "3" is not parsed, and zero is a real value
  // rather than a missing one.
  for (const Json& bad : {Json(-1), Json(2.5), Json("3"), Json(true)})
    EXPECT_EQ(summary_u64_field({{"n", bad}}, {"n"}), std::nullopt) << bad.dump();
  EXPECT_EQ(summary_u64_field({{"n", 0}}, {"n"}), 0u);

  // The blank and the number are skipped and do not use up places, so of 15 usable strings the
  // first twelve, s0 to s11, are trimmed and joined.
  Json many = Json::array({" ", 7});
  for (int i = 0; i < 15; ++i) many.push_back(" s" + std::to_string(i) + " ");
  EXPECT_EQ(nonempty_string_or_string_array(&many), "s0,s1,s2,s3,s4,s5,s6,s7,s8,s9,s10,s11");
}

TEST(RequestSummaries, OneLinePerDistinctReceiptOfTheRequest) {
  const std::string long_command(100, 'x');
  // Eight results give three lines. Those without a line are the repeated web_fetch, the one whose
  // category is state_result, the envelope without a payload tier, the receipt of r2 and the one
  // whose tool_name is a number.
  const auto lines = summarize_current_request_tool_results_from_messages(
      conversation({
          receipt("web_fetch", {{"line_count", 120}, {"char_count", 540}, {"total_count", 1}, {"truncated", false}},
                  {{"url", "https://e.test/a"}}),
          receipt("web_fetch", {{"line_count", 120}, {"char_count", 540}, {"total_count", 1}, {"truncated", false}},
                  {{"url", "https://e.test/a"}}),
          receipt("mcp_docs__Search_Patents", {{"query", "  solar  "}}),
          receipt("exec", {{"command_preview", long_command}, {"exit_code", 0}, {"returned_count", -1}}),
          receipt("python", {{"script_ref", "s.py"}, {"result_category", "state_result"}}),
          Json{{"mode", "tool_result_v2"}, {"request_id", "r1"}, {"tool_name", "files"}},  // envelope
          receipt("files", {}, {{"request_id", "r2"}}),
          receipt("images", {}, {{"tool_name", 7}}),
      }),
      "r1");
  // The MCP prefix is removed from the tool name and the rest put in lower case. The 100-character
  // command is cut to 72 and marked with dots, and a returned_count of -1 is left out because it
  // does not read as an unsigned number.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "web_fetch url=https://e.test/a lines=120 chars=540 total_count=1 truncated=false",
                       "search_patents query=solar",
                       "exec command=" + std::string(72, 'x') + "... exit=0",
                   }));
}

TEST(RequestSummaries, ReadBackAndLineageParts) {
  Json refs = Json::array();
  // A single ref has at least 21 characters, so even twelve of them joined run well past the 160
  // at which the part is cut.
  for (int i = 0; i < 15; ++i) refs.push_back("tr_r1_0_call_" + std::to_string(i) + "_abcdef");
  const auto lines = summarize_current_request_tool_results_from_messages(
      conversation({receipt("tool_result_read", {{"source_artifact_refs", refs}, {"summary_only", true}},
                            {{"exact_read_plan",
                              {{"artifact_ref", "tr_r1_0_c1"}, {"source", "primary_payload"}, {"char_limit", 50}}},
                             {"json_pointer_applied", "/a"},
                             {"error", "JSON_POINTER_NOT_FOUND"}})}),
      "r1");
  // Has to stop the test on failure, because lines[0] is read next.
  ASSERT_EQ(lines.size(), 1u);
  const std::string& line = lines[0];
  // A tool_result_read is listed under the name result_reuse. Its artifact, source and char_limit
  // come from the plan, while the pointer comes from json_pointer_applied, since this plan has
  // none.
  EXPECT_TRUE(line.starts_with("result_reuse artifact=tr_r1_0_c1 source=primary_payload pointer=/a char_limit=50 "))
      << line;
  const auto refs_at = line.find("source_artifact_refs=");
  ASSERT_NE(refs_at, std::string::npos);
  // The label with its equals sign is 21 characters long, and the value runs to the next space,
  // which works because the joined refs contain none.
  const std::string part = line.substr(refs_at + 21, line.find(' ', refs_at) - refs_at - 21);
  EXPECT_EQ(part.size(), 163u) << "160 characters and \"...\"";
  EXPECT_TRUE(line.ends_with(" summary_only=true error=JSON_POINTER_NOT_FOUND")) << line;
}

TEST(RequestSummaries, FollowUpHintPrefersExactReadsThenRecoveryThenSources) {
  // These five results differ in the one sign that should decide the hint: a source tool, a
  // recovery ref, a JSON pointer, nothing special, and mere runtime state.
  const Json envelope_search{{"mode", "tool_result_v2"}, {"request_id", "r1"}, {"tool_name", "web_search"}};
  const Json recovery = receipt("exec", {{"recovery_entry_ref", "@h/log"}});
  const Json exact = receipt("files", {}, {{"json_pointer", "/rows"}});
  const Json plain = receipt("exec");
  const Json state{{"mode", "tool_runtime_state_v1"}, {"request_id", "r1"}, {"tool_name", "tool_result_read"}};

  auto hint = [](const std::vector<Json>& contents, std::string_view request = "r1") {
    return current_request_followup_hint_from_messages(conversation(contents), request);
  };
  // The strongest sign stands last in the conversation, so the hint must come from the ranking and
  // not from the first result found.
  EXPECT_EQ(hint({envelope_search, recovery, exact}),
            "stay on the current task and continue from retained exact-read plans when precise slices are needed");
  // Both results belong to r1, so for r2 there is nothing to continue from and no hint is given.
  EXPECT_EQ(hint({exact, recovery}, "r2"), std::nullopt);
  EXPECT_EQ(hint({envelope_search, recovery}),
            "stay on the current task and continue from retained recovery entry refs only when the artifact falls "
            "out of the active working set");
  EXPECT_EQ(hint({envelope_search}), "stay on the current task and continue synthesis from retained source results");
  // The plain receipt alone earns the general hint. The next check shows that runtime state, with
  // or without a state_result receipt, gives none.
  EXPECT_EQ(hint({plain, state}), "stay on the current task and continue with the retained tool trajectory");
  EXPECT_EQ(hint({state, receipt("tool_result_read", {{"result_category", "state_result"}})}), std::nullopt);
  EXPECT_EQ(current_request_followup_hint_from_messages({}, "r1"), std::nullopt);
}

}  // namespace
}  // namespace ostrel::tools
