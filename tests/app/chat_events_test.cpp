/*
 * Pins the JSON text that the to_payload writers produce for chat events and the records they
 * carry. A single table pairs a written value with its expected text, and one loop dumps and
 * compares them. Because text is compared rather than parsed values, a changed key order, a key
 * that appears or vanishes, or a different escape fails the test.
 */
#include "app/chat_events.hpp"

#include "payload_test_support.hpp"

using namespace ostrel::app;
using ostrel::app::test::dump;
using ostrel::app::test::parse;

namespace {

// One row of the table. The payload is already built when the row is initialised, so the loop has
// nothing left to do but dump it.
struct WriterCase {
  // Printed on a mismatch, to tell the rows apart.
  const char* name;
  IpcJson written;
  // The exact compact text, with no spaces between tokens and the keys in the order the writer
  // must emit them.
  const char* json;
};

// Sets three members, and the expected text shows exactly three keys for it, so a further key
// written for an unset member would break the progress row that uses it.
ToolResultAttachment chart_attachment() {
  return {.artifact_key = "a1", .kind = ToolResultAttachmentKind::image, .previewable = true};
}

// Absence is written in two ways, and readers of the events may depend on which. An ask without
// options has "options":null and a model without owner has "owned_by":null, but an unset ask kind,
// remember option, family or pending question leaves its key out. Set but empty values stay: step
// 0, text "", options [] and kind "" all appear. A progress result holding JSON null is written as
// null, whereas an unset one has no key.
TEST(ChatEventPayloads, WritersKeepDeclaredOrderAndPresence) {
  const WriterCase cases[] = {
      {"progress item with only its time", to_payload(StepProgress{.timestamp = 5}), R"({"timestamp":5})"},
      {"streamed draft text",
       to_payload(ProgressEvent{
           "r1", {.type = "text", .text_role = "draft", .text = "Hel", .timestamp = 1700000000123}}),
       R"({"request_id":"r1","progress":{"type":"text","textRole":"draft","text":"Hel","timestamp":1700000000123}})"},
      {"every progress key, artifacts last",
       to_payload(StepProgress{.type = "tool",
                               .text_role = "summary",
                               .tool_name = "mcp__fs__read",
                               .status = "done",
                               .args = parse(R"({"z":1,"a":[true,null]})"),
                               .result = IpcJson(nullptr),
                               .tool_call_id = "c1",
                               .mcp_server_name = "fs",
                               .mcp_original_name = "read",
                               .mcp_role = "read_only",
                               .step = 0,
                               .text = "",
                               .timestamp = 0,
                               .skills = std::vector<std::string>{"pdf"},
                               .question = "q",
                               .options = std::vector<std::string>{},
                               .artifacts = {chart_attachment()}}),
       R"({"type":"tool","textRole":"summary","toolName":"mcp__fs__read","status":"done",)"
       R"("args":{"z":1,"a":[true,null]},"result":null,"toolCallId":"c1","mcpServerName":"fs",)"
       R"("mcpOriginalName":"read","mcpRole":"read_only","step":0,"text":"","timestamp":0,"skills":["pdf"],)"
       R"("question":"q","options":[],"artifacts":[{"artifactKey":"a1","kind":"image","previewable":true}]})"},
      {"escaped text",
       to_payload(DoneEvent{"r\"1", "line\n\"quoted\" \u00e9\x01"}),
       "{\"request_id\":\"r\\\"1\",\"content\":\"line\\n\\\"quoted\\\" \u00e9\\u0001\"}"},
      {"context usage",
       to_payload(ContextUsageEvent{"r1", 3, 18446744073709551615ull, 101, 99, 4294967295u, 2, 3, 4, 5, 6, 7, true,
                                    "compacted", false, 8, 9}),
       R"({"request_id":"r1","step":3,"attempt":18446744073709551615,"usage_pct":101,"display_usage_pct":99,)"
       R"("budget_tokens":4294967295,"trigger_tokens":2,"estimated_tokens_before":3,"estimated_tokens_after":4,)"
       R"("estimated_total_tokens_before":5,"estimated_total_tokens_after":6,"tool_schema_estimated_tokens":7,)"
       R"("autocompact_triggered":true,"autocompact_status":"compacted","total_prompt_over_budget":false,)"
       R"("left_out_messages":8,"shortened_messages":9})"},
      {"question without options or kind", to_payload(AskEventPayload{"r1", "c1", "Which?", std::nullopt, std::nullopt}),
       R"({"request_id":"r1","tool_call_id":"c1","question":"Which?","options":null})"},
      {"question with options and kind",
       to_payload(AskEventPayload{"r1", "c1", "Which?", std::vector<AskOption>{{"a", "A"}, {"b", "B"}}, "export"}),
       R"({"request_id":"r1","tool_call_id":"c1","question":"Which?",)"
       R"("options":[{"id":"a","label":"A"},{"id":"b","label":"B"}],"kind":"export"})"},
      {"question with an empty option list", to_payload(AskEventPayload{"r1", "c1", "?", std::vector<AskOption>{}, ""}),
       R"({"request_id":"r1","tool_call_id":"c1","question":"?","options":[],"kind":""})"},
      {"approval without remember option",
       to_payload(ApprovalEventPayload{"r1", "c1", "exec", "Run it?", parse(R"({"cmd":"ls","cwd":null})"), std::nullopt}),
       R"({"request_id":"r1","tool_call_id":"c1","tool_name":"exec","question":"Run it?",)"
       R"("proposal":{"cmd":"ls","cwd":null}})"},
      {"approval with a remember option without family",
       to_payload(ApprovalEventPayload{"r1", "c1", "exec", "Run it?", IpcJson(nullptr),
                                       ApprovalRememberOption{"exec:ls", "session", std::nullopt}}),
       R"({"request_id":"r1","tool_call_id":"c1","tool_name":"exec","question":"Run it?","proposal":null,)"
       R"("remember_option":{"key":"exec:ls","scope":"session"}})"},
      {"remember option with family", to_payload(ApprovalRememberOption{"k", "session", "shell"}),
       R"({"key":"k","scope":"session","family":"shell"})"},
      {"error", to_payload(ErrorEvent{"r1", "boom"}), R"({"request_id":"r1","error":"boom"})"},
      {"running request waiting on nothing", to_payload(RunningRequestSnapshot{"r1", "s1", 42, std::nullopt, std::nullopt}),
       R"({"request_id":"r1","session_id":"s1","started_at":42})"},
      {"running request waiting on both",
       to_payload(RunningRequestSnapshot{"r1", "s1", 42, AskEventPayload{"r1", "c1", "?", std::nullopt, std::nullopt},
                                         ApprovalEventPayload{"r1", "c2", "t", "ok?", IpcJson::object(), std::nullopt}}),
       R"({"request_id":"r1","session_id":"s1","started_at":42,)"
       R"("pending_ask":{"request_id":"r1","tool_call_id":"c1","question":"?","options":null},)"
       R"("pending_approval":{"request_id":"r1","tool_call_id":"c2","tool_name":"t","question":"ok?","proposal":{}}})"},
      {"model without owner", to_payload(LlmModelEntry{"gpt", std::nullopt}), R"({"id":"gpt","owned_by":null})"},
      {"model with owner", to_payload(LlmModelEntry{"gpt", "acme"}), R"({"id":"gpt","owned_by":"acme"})"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, so one run lists all
  // the rows that differ.
  for (const auto& c : cases) EXPECT_EQ(dump(c.written), c.json) << c.name;
}

}  // namespace
