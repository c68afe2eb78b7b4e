/*
 * Checks how a tool result is shortened to a budget counted in characters, with a separate path
 * for each shape of result. Plain values are cut as text, while envelopes, prompt views, model
 * deltas, ask deltas and receipts give up their least needed fields first and keep what identifies
 * the call. Several paths end in a smallest form that is returned even when it is still over the
 * budget, so a caller cannot take the budget as a hard bound. The last test covers a separate
 * final cut, which keeps the start of the value and the handle for reading the rest.
 */
#include "llm/tool_result_truncation.hpp"

#include <gtest/gtest.h>

#include "infra/text/utf8.hpp"
#include "llm/tool_result_shapes.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;

// Throws on text that does not parse, so a mistyped expectation fails its test at once.
Json parse(std::string_view text) { return infra::json_parse(text).value(); }

TEST(TruncateForBudget, CutsCharactersNotBytes) {
  // The marker comes on top of the budget: 3 gives six characters, and 0 gives the marker alone.
  EXPECT_EQ(truncate_for_budget("abcde", 3), "abc...");
  EXPECT_EQ(truncate_for_budget("abcde", 5), "abcde");
  EXPECT_EQ(truncate_for_budget("abcde", 0), "...");
  // Each character here is two bytes, so a budget of 2 keeps four bytes and splits none of them.
  EXPECT_EQ(truncate_for_budget("\xc3\xa9\xc3\xa9\xc3\xa9", 2), "\xc3\xa9\xc3\xa9...");
}

TEST(ToolResultTruncation, PlainValuesAreCutAsText) {
  const Json fitting = parse(R"({"mode":"model_delta","preview":"long"})");
  EXPECT_EQ(truncate_tool_result_for_budget(fitting, 1000), fitting) << "content that fits comes back identical";
  EXPECT_EQ(truncate_tool_result_for_budget(Json("0123456789"), 4), Json("0123..."));
  EXPECT_EQ(truncate_tool_result_for_budget(parse(R"([1,2,3,4,5])"), 3), Json("[1,..."));
  // `raw_truncated` must be a boolean, and "no" makes the envelope unreadable. Its first ten
  // characters, up to the "t" of the mode, then become a JSON string, so the result is no longer
  // an object.
  EXPECT_EQ(truncate_tool_result_for_budget(parse(R"({"mode":"tool_result_v2","raw_truncated":"no"})"), 10),
            Json(R"({"mode":"t...)"))
      << "an unreadable envelope is cut as text into a JSON string";
}

TEST(ToolResultTruncation, EnvelopeWithoutPromptViewDegradesStepByStep) {
  const std::string payload(1000, 'p');
  Json envelope = {{"mode", "tool_result_v2"}, {"status", "ok"}, {"unknown_key", "dropped"}, {"raw_size_chars", 0},
                   {"derived", std::string(500, 'd')}, {"raw_payload", payload}};

  // Without a payload there is nothing to take an excerpt from, so dropping `derived` and the
  // unknown key is enough, and the size stays 0.
  Json derived_only = envelope;
  derived_only.erase("raw_payload");
  Json out = truncate_tool_result_for_budget(derived_only, 100);
  EXPECT_EQ(out, parse(R"({"mode":"tool_result_v2","raw_size_chars":0,"status":"ok"})"))
      << "derived cleared, other keys as read";

  // The payload gives way to an excerpt, and the size is counted anew from the payload: 1000
  // replaces the 0 that was read.
  out = truncate_tool_result_for_budget(envelope, 300);
  EXPECT_FALSE(out.contains("derived") || out.contains("raw_payload"));
  EXPECT_EQ(out["raw_truncated"], true);
  EXPECT_EQ(out["raw_size_chars"], 1000);
  EXPECT_EQ(out["raw_excerpt"], std::string(80, 'p')) << "the excerpt limit at budget 300";
  out = truncate_tool_result_for_budget(envelope, 150);
  EXPECT_EQ(out["raw_excerpt"], std::string(40, 'p')) << "then cut to 40, without a marker";

  // A payload of 60 characters is short enough to stay whole, so there is no excerpt and the
  // result says outright that nothing was truncated.
  Json small = envelope;
  small["raw_payload"] = std::string(60, 'p');
  out = truncate_tool_result_for_budget(small, 100);
  EXPECT_EQ(out["raw_payload"], std::string(60, 'p'));
  EXPECT_EQ(out["raw_truncated"], false);
  EXPECT_FALSE(out.contains("raw_excerpt"));

  envelope["raw_payload"] = std::string(20000, 'p');
  out = truncate_tool_result_for_budget(envelope, 10000);
  EXPECT_EQ(out["raw_excerpt"], std::string(2400, 'p')) << "the excerpt limit at budget 10000";
}

TEST(ToolResultTruncation, EnvelopeWithPromptViewKeepsRowIdentities) {
  Json rows = Json::array();
  for (int i = 0; i < 60; ++i) {
    rows.push_back({{"rank", i},
                    {"title", std::string(200, 't')},
                    {"ipc", {"A", "B", "C"}},
                    {"abstract", std::string(200, 'a')},
                    {"score", 0.5},
                    {"url", nullptr}});
  }
  // Two odd rows bring the count to 62. A row that is no object passes through unchanged, and one
  // holding only dropped fields becomes an empty object, so each row keeps its position.
  rows.push_back("not an object");
  rows.push_back({{"abstract", "x"}, {"score", 1}});
  Json envelope = {{"mode", "tool_result_v2"},
                   {"derived", "d"},
                   {"raw_payload", "p"},
                   {"prompt_view", {{"rows", rows}, {"omitted_fields", {"summary"}}, {"summary", "s"}}}};

  Json out = truncate_tool_result_for_budget(envelope, 20000);
  EXPECT_FALSE(out.contains("derived") || out.contains("raw_payload") || out.contains("raw_excerpt"));
  const Json& view = out["prompt_view"];
  EXPECT_EQ(view["completeness"], "all_returned_row_identities");
  // The field the envelope already listed stays first, and the dropped row fields follow.
  // "snippet" and "text" are listed although no row here has them.
  EXPECT_EQ(view["omitted_fields"], parse(R"(["summary","abstract","snippet","score","text"])"));
  // The title is cut to 96 characters plus the marker and `ipc` to its first two entries, while
  // the null url goes with the abstract and the score.
  EXPECT_EQ(view["rows"][0], (Json{{"rank", 0}, {"title", std::string(96, 't') + "..."}, {"ipc", {"A", "B"}}}));
  EXPECT_EQ(view["rows"][60], "not an object");
  EXPECT_EQ(view["rows"][61], Json::object());
  EXPECT_EQ(view["summary"], "s");

  out = truncate_tool_result_for_budget(envelope, 1500);  // prompt-view limit 800
  const Json& minimal = out["prompt_view"];
  // In this tighter form a row with a rank keeps nothing else, and the summary gives way to a note
  // that counts the rows.
  EXPECT_EQ(minimal["rows"][0], (Json{{"rank", 0}}));
  EXPECT_EQ(minimal["summary"], parse(R"({"degraded_for_context_budget":true,"rows_preserved":62})"));

  // These rows have no rank, so the title is all that identifies them. It is kept, cut to 48
  // characters.
  Json titled_rows = Json::array();
  for (int i = 0; i < 20; ++i) titled_rows.push_back({{"title", std::string(2000, 't')}});
  Json titled = {{"mode", "tool_result_v2"}, {"prompt_view", {{"rows", titled_rows}}}};
  out = truncate_tool_result_for_budget(titled, 1500);
  EXPECT_EQ(out["prompt_view"]["rows"][0], (Json{{"title", std::string(48, 't') + "..."}}));
}

TEST(ToolResultTruncation, ModelDeltasFallBackThroughTheirKeyLists) {
  Json delta = {{"mode", "model_delta"}, {"status", "ok"},        {"tool_name", "search"},
                {"tool_call_id", "c1"},  {"matched_count", 3},     {"preview", std::string(500, 'v')},
                {"ipc_top", "A01"},      {"extra", std::string(100, 'e')}};
  // The form with six keys is 111 characters long and fits in 120. The one with mode and status is
  // 36 and fits in 40. At 10 neither fits, and an empty object is left. Each result is a JSON
  // string holding the object's text, not an object.
  EXPECT_EQ(truncate_tool_result_for_budget(delta, 120),
            Json(R"({"ipc_top":"A01","matched_count":3,"mode":"model_delta","status":"ok","tool_call_id":"c1",)"
                 R"("tool_name":"search"})"));
  EXPECT_EQ(truncate_tool_result_for_budget(delta, 40), Json(R"({"mode":"model_delta","status":"ok"})"));
  EXPECT_EQ(truncate_tool_result_for_budget(delta, 10), Json("{}"));
}

TEST(ToolResultTruncation, AskDeltasKeepBothIdsBeforeCuttingTheResponse) {
  const std::string response(2000, 'r');
  Json ask = {{"mode", "model_delta"}, {"tool_name", "ask"}, {"tool_call_id", "c1"},
              {"status", "answered"},  {"ask_response", response}};
  // Builds the expected form with the same function the cut uses; the two flags choose whether the
  // tool name and the call id are kept.
  auto with_cut = [&](bool name, bool id, std::size_t n) {
    return build_ask_model_delta_map(ask, name, id, std::string(n, 'r') + "...", true);
  };
  // The budget is the exact length of the form with both ids and 600 characters of response.
  // Getting that form back shows that the response is shortened before an id is given up.
  const std::size_t fits_600_with_ids = infra::utf8_char_count(serialize_map(with_cut(true, true, 600)));
  EXPECT_EQ(truncate_tool_result_for_budget(ask, fits_600_with_ids), Json(serialize_map(with_cut(true, true, 600))));

  Json short_ask = ask;
  short_ask["ask_response"] = "yes";
  const std::string full = serialize_map(build_ask_model_delta_map(short_ask, true, true, "yes", false));
  // The budget is inclusive: a form exactly as long as the budget is returned whole, with its
  // truncated flag false.
  EXPECT_EQ(truncate_ask_model_delta_for_budget(short_ask, infra::utf8_char_count(full)), full);
  EXPECT_NE(full.find(R"("ask_response_truncated":false)"), std::string::npos);

  EXPECT_EQ(truncate_ask_model_delta_for_budget(ask, 5),
            serialize_map(build_ask_model_delta_map(ask, false, false, "", true)))
      << "nothing fits: the smallest form";
  // A delta without a response is not an ask delta, so the caller gets none instead of a shortened
  // text.
  EXPECT_EQ(truncate_ask_model_delta_for_budget(Json{{"mode", "model_delta"}}, 5), std::nullopt);
}

TEST(ToolResultTruncation, ReceiptsKeepOnlyTheirKeysAndShrink) {
  // The mode is the same as an envelope's, and `payload_tier` is what marks a receipt. At 200 the
  // summary of 400 characters has to go, while the tool name stays.
  Json receipt = {{"mode", "tool_result_v2"},
                  {"payload_tier", "protocol_receipt"},
                  {"tool_name", "search"},
                  {"not_a_receipt_key", std::string(100, 'x')},
                  {"result_summary", std::string(400, 's')}};
  Json out = truncate_tool_result_for_budget(receipt, 200);
  EXPECT_TRUE(out.is_object());
  EXPECT_FALSE(out.contains("not_a_receipt_key"));
  EXPECT_FALSE(out.contains("result_summary"));
  EXPECT_EQ(out["tool_name"], "search");
}

// The last cut keeps a result's head and the handle that reads the rest:
// an envelope that carries its value keeps everything else and as much of
// the head as the budget holds (escapes counted); one whose skeleton alone is
// too long keeps only its call, outcome, handle and a short head; a plain
// value is cut as text.
TEST(ToolResultTruncation, TheLastCutKeepsTheHeadAndTheHandleThatReadsTheRest) {
  // The value holds quotes and backslashes of its own, and each of them takes an extra character
  // once it is stored as a JSON string.
  const std::string value = R"({"content":")" + std::string(6000, 'v') + "\\\"end\\\"\"}";
  const Json plan = {{"artifact_ref", "tr_r_1_call_1"}, {"source", "wire_result"}};
  const Json envelope = {{"mode", "tool_result_v2"},      {"tool_name", "files"},     {"tool_call_id", "call_1"},
                         {"status", "ok"},                {"artifact_ref", "tr_r_1_call_1"},
                         {"exact_read_plan", plan},      {"display_ref", "@session/a.json"},
                         {"result_summary", {{"action", "cat"}}}, {"derived", std::string(800, 'd')},
                         {"raw_excerpt", value},          {"raw_truncated", false},   {"raw_size_chars", 6000}};
  struct Case {
    std::size_t budget;
    bool keeps_summary;
  };
  // At 3000 and 1200 the whole skeleton fits beside a head. At 300 it does not, so the summary
  // goes, and the length is checked only from 1200 up because the short form may exceed its
  // budget.
  for (const Case& c : {Case{3000, true}, Case{1200, true}, Case{300, false}}) {
    SCOPED_TRACE(c.budget);
    const Json cut = cut_tool_result_to_head(envelope, c.budget);
    if (c.budget >= 1200) {
      EXPECT_LE(json_chars(cut), c.budget);
    }
    EXPECT_EQ(cut["exact_read_plan"], plan);
    EXPECT_EQ(cut["raw_truncated"], true);
    // The size still describes the full value, not the head that was kept, so a reader can tell
    // how much is left.
    EXPECT_EQ(cut["raw_size_chars"], 6000);
    EXPECT_EQ(cut["rehydration_hint"], kCutToolResultHint);
    EXPECT_EQ(cut["tool_call_id"], "call_1");
    EXPECT_FALSE(cut.contains("derived"));
    EXPECT_EQ(cut.contains("result_summary"), c.keeps_summary);
    const std::string head = cut["raw_excerpt"];
    EXPECT_TRUE(value.starts_with(head));
    // The skeleton may use up at most 600 characters, so a budget of 3000 must leave a head of at
    // least 2400. The short form still owes 160.
    EXPECT_GE(head.size(), c.budget >= 1200 ? c.budget - 600 : 160u) << "as much of the head as fits";
  }
  EXPECT_EQ(cut_tool_result_to_head(envelope, 100000), envelope) << "a result that fits stays whole";

  // A head whose escapes make it longer in JSON (a log's lines), cut again a
  // few characters shorter, as a fit's next round does: it loses those few.
  std::string log = R"({"content":")";
  // Each row ends in a backslash and an "n", and the backslash is escaped again in JSON, so the
  // head takes more room there than its own length.
  for (int row = 0; row < 600; ++row) log += "2025-03-01 INFO request id=" + std::to_string(row) + "\\n";
  Json lines = envelope;
  lines["raw_excerpt"] = log + "\"}";
  const Json once = cut_tool_result_to_head(lines, 7000);
  // Asking for two characters less may cost at most 40. A cut that estimated the escapes roughly
  // would throw away far more on each further round.
  const Json twice = cut_tool_result_to_head(once, json_chars(once) - 2);
  EXPECT_LE(json_chars(twice), json_chars(once) - 2);
  EXPECT_GE(json_chars(twice), json_chars(once) - 40) << twice["raw_excerpt"].get<std::string>().size();
  // The head cut twice is still a plain prefix of the log, so no marker was left inside it.
  EXPECT_TRUE(log.starts_with(twice["raw_excerpt"].get<std::string>()));
  EXPECT_EQ(cut_tool_result_to_head(Json(std::string(100, 'x')), 10), Json(std::string(10, 'x') + "..."));
}

}  // namespace
}  // namespace ostrel::llm
