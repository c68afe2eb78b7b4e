/*
 * Checks how tool failures become JSON error values and how texts and codes are read back out of
 * them, then MCP name resolution, semantic kinds and the wording of rejected approvals. Many tests
 * are tables of JSON literals run through one function, each row standing for one edge of a rule,
 * with the input printed on failure. The tests share no fixture or state. The writing and reading
 * sides meet in the "error" and "error_code" keys, so a change to either side should be checked
 * against both tables.
 */
#include <gtest/gtest.h>

#include "chat/approvals/approval_gate.hpp"
#include "chat/tool_calls/tool_error_values.hpp"
#include "support/json_literal.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

using ::ostrel::test::j;

// Nulls go from arrays as well as objects, so later elements move up: [1, null, {"a": null}]
// becomes [1, {}]. A null at the top level stays, as no container holds it.
TEST(StripNullValues, RemovesNullsRecursivelyAndKeepsEmptiedObjects) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const auto& c : std::vector<Case>{{R"([1, null, {"a": null}])", R"([1, {}])"},
                                         {"null", "null"},
                                         {R"({"a": {"b": null, "c": [null, 2]}, "d": null})", R"({"a": {"c": [2]}})"},
                                         {R"("text")", R"("text")"}}) {
    EXPECT_EQ(strip_null_values(j(c.in)), j(c.out)) << c.in;
  }
}

// The marker counts only as the boolean true in a top-level object; the string "true" or a marked
// object inside an array gives no reason.
TEST(MalformedToolCall, ReasonFollowsTheMarkerExactly) {
  struct Case {
    const char* input;
    std::optional<std::string> reason;
  };
  // An empty reason is still a reason and is returned as "". Only a missing one or one that is no
  // string falls back to "invalid_tool_arguments".
  for (const auto& c : std::vector<Case>{
           {R"({"__malformed_tool_call": true, "__reason": ""})", ""},
           {R"({"__malformed_tool_call": true, "__reason": "missing_fields"})", "missing_fields"},
           {R"({"__malformed_tool_call": true})", "invalid_tool_arguments"},
           {R"({"__malformed_tool_call": true, "__reason": 7})", "invalid_tool_arguments"},
           {R"({"__malformed_tool_call": false, "__reason": "x"})", std::nullopt},
           {R"({"__malformed_tool_call": "true"})", std::nullopt},
           {R"([{"__malformed_tool_call": true}])", std::nullopt},
       }) {
    EXPECT_EQ(malformed_tool_reason(j(c.input)), c.reason) << c.input;
  }
}

TEST(MalformedToolCall, MetadataReadsOnlyMarkersOfTheRightType) {
  // Fields are read independently: the numeric provider and the string "yes" leave just their own
  // fields empty, and the rest are still filled.
  auto meta = malformed_tool_metadata(j(R"({"__category": "invalid_arguments", "__provider": 3, "__tool_name": " files ",
      "__retryable": false, "__repaired": "yes", "__strict_fallback_used": true, "raw_arguments_len": 12})"));
  EXPECT_EQ(meta.category, "invalid_arguments");
  EXPECT_EQ(meta.provider, std::nullopt);
  EXPECT_EQ(meta.tool_name, " files ");  // copied, not trimmed
  EXPECT_EQ(meta.retryable, false);
  EXPECT_EQ(meta.repaired, std::nullopt);
  EXPECT_EQ(meta.strict_fallback_used, true);
  EXPECT_EQ(meta.raw_arguments_len, 12u);

  // A length has to be a non-negative integer. Negative, fractional and quoted numbers are left
  // out, not converted.
  for (const char* len : {"-1", "1.5", "\"12\""})
    EXPECT_EQ(malformed_tool_metadata(j(std::string(R"({"raw_arguments_len": )") + len + "}")).raw_arguments_len,
              std::nullopt)
        << len;
}

// A text of the form CODE: {object}, or an object alone, is completed in place; everything else is
// wrapped whole as the error. Fields already present are kept as they are, even a blank hint or a
// numeric code.
TEST(StructuredToolErrorValue, CompletesStructuredErrorsAndWrapsPlainTexts) {
  struct Case {
    const char* text;
    const char* value;
  };
  // When "error" is missing it is filled from what the object offers: the reason, then for other
  // rows the suggestion, which also becomes the hint, then the code, and last a fixed text. " use
  // ls " is trimmed for the new fields but not in its own. "Bad_code" is no code because of its
  // lowercase letters, so it is dropped while its object is still used. Arrays are never unpacked.
  for (const auto& c : std::vector<Case>{
           {R"(MCP_TOOL_UNAVAILABLE: {"reason": "server down"})",
            R"({"reason": "server down", "error_code": "MCP_TOOL_UNAVAILABLE", "error": "server down"})"},
           {R"({"error": "bad path", "hint": "  "})", R"({"error": "bad path", "hint": "  "})"},
           {R"({"suggestion": " use ls ", "error_code": 5})",
            R"({"suggestion": " use ls ", "error_code": 5, "hint": "use ls", "error": "use ls"})"},
           {R"(SOME_CODE: {"detail": 1})", R"({"detail": 1, "error_code": "SOME_CODE", "error": "SOME_CODE"})"},
           {R"({"error_code": " X_Y "})", R"({"error_code": " X_Y ", "error": "X_Y"})"},
           {R"({})", R"({"error": "Tool execution failed"})"},
           {"TOOL_DISABLED: 'exec'", R"({"error": "TOOL_DISABLED: 'exec'"})"},
           {"Bad_code: {\"a\": 1}", R"({"a": 1, "error": "Tool execution failed"})"},
           // A sentence quoting a peer's reply stays the sentence.
           {R"(MCP tools/call response missing result: {"error_code": "67200001"})",
            R"({"error": "MCP tools/call response missing result: {\"error_code\": \"67200001\"}"})"},
           {"NOCODE: plain message", R"({"error": "NOCODE: plain message"})"},
           {" [1, 2] ", R"({"error": " [1, 2] "})"},
           {"E_X: [1]", R"({"error": "E_X: [1]"})"},
       }) {
    EXPECT_EQ(structured_tool_error_value(c.text), j(c.value)) << c.text;
  }
}

// The text is trimmed, and an error that is an object is returned as compact JSON. Blank text, a
// missing key and a result that is no object all mean no error text.
TEST(ToolResultErrors, ErrorTextAndCodeAreReadBackOutOfResults) {
  EXPECT_EQ(error_text_from_result(j(R"({"error": "  boom  "})")), "boom");
  EXPECT_EQ(error_text_from_result(j(R"({"error": {"a": 1}})")), R"({"a":1})");
  EXPECT_EQ(error_text_from_result(j(R"({"error": "   "})")), std::nullopt);
  EXPECT_EQ(error_text_from_result(j(R"({"ok": true})")), std::nullopt);
  EXPECT_EQ(error_text_from_result(j(R"("error")")), std::nullopt);

  struct Case {
    const char* result;
    const char* code;
  };
  // The lookup tries "error_code", then "code", then the first token of the error text, which
  // needs an underscore but no colon. An "error_code" of the wrong type still hides "code": with 3
  // there, HIDDEN_CODE is skipped and the text decides, giving SHOWN_CODE or "unknown".
  for (const auto& c : std::vector<Case>{
           {R"({"error_code": " TOOL_LOOP_GUARD_BLOCKED "})", "TOOL_LOOP_GUARD_BLOCKED"},
           {R"({"code": "E_X"})", "E_X"},
           {R"({"error": " TOOL_DISABLED: 'exec'"})", "TOOL_DISABLED"},
           {R"({"error": "IMAGE_INTENT_REQUIRED please attach"})", "IMAGE_INTENT_REQUIRED"},
           {R"({"error": "Unknown tool: x"})", "unknown"},
           {R"({"error": "NOUNDERSCORE: x"})", "unknown"},
           {R"({"error_code": 3, "code": "HIDDEN_CODE", "error": "SHOWN_CODE: x"})", "SHOWN_CODE"},
           {R"({"error_code": 3, "code": "HIDDEN_CODE"})", "unknown"},
           {R"([])", "unknown"},
       }) {
    EXPECT_EQ(extract_tool_error_code(j(c.result)), c.code) << c.result;
  }
}

// The result is changed in place by adding a top-level "error", and the payload it was found in
// stays untouched. Text content that holds a JSON object yields its message; other text is used
// trimmed, and the image entry is passed over. With no message to find, nothing is added.
TEST(PromoteMcpPayloadError, FindsTheMessageInThePayloadOrContent) {
  struct Case {
    const char* before;
    const char* after;
  };
  for (const auto& c : std::vector<Case>{
           {R"({"isError": true, "structuredContent": {"error": " quota "}})",
            R"({"isError": true, "structuredContent": {"error": " quota "}, "error": "quota"})"},
           {R"({"isError": true, "content": [{"type": "text", "text": "{\"message\": \"no rows\"}"}]})",
            R"({"isError": true, "content": [{"type": "text", "text": "{\"message\": \"no rows\"}"}],
                "error": "no rows"})"},
           {R"({"isError": true, "content": [{"type": "image"}, {"type": "text", "text": " failed hard "}]})",
            R"({"isError": true, "content": [{"type": "image"}, {"type": "text", "text": " failed hard "}],
                "error": "failed hard"})"},
           {R"({"error": "  ", "structuredContent": {"message": "hidden"}})",
            R"({"error": "  ", "structuredContent": {"message": "hidden"}})"},
           {R"({"error": "kept", "structuredContent": {"message": "other"}})",
            R"({"error": "kept", "structuredContent": {"message": "other"}})"},
           {R"({"isError": true})", R"({"isError": true})"},
       }) {
    Json result = j(c.before);
    promote_mcp_payload_error(result);
    EXPECT_EQ(result, j(c.after)) << c.before;
  }
}

TEST(McpResolution, RequestScopedMapWinsOverTheRegistry) {
  // The registry knows only docs__search and the session map only docs__fetch, so each answer
  // below shows which of the two was consulted.
  mcp::McpServerManager registry({mcp::McpServerInfo{
      .name = "docs", .tools = {mcp::McpToolSnapshot{"search", "docs__search", "", "discovery"}}, .tool_count = 1}});
  runtime::SessionState session;
  session.resolved_mcp_tool_calls_request_id = "r1";
  session.resolved_mcp_tool_calls = runtime::ResolvedMcpToolCalls(
      {{"docs__fetch", runtime::ResolvedMcpToolCall{.server_name = "docs", .original_name = "fetch", .role = "execute"}}});

  EXPECT_EQ(resolve_request_scoped_mcp_tool_call(session, "r1", &registry, "docs__fetch")->original_name, "fetch");
  // The map belongs to "r1", so for that request it is the whole truth: a tool it lacks is not
  // looked up in the registry, though the registry has it. Other requests, such as "r2", go to the
  // registry and find nothing when it is null.
  EXPECT_EQ(resolve_request_scoped_mcp_tool_call(session, "r1", &registry, "docs__search"), std::nullopt);
  EXPECT_EQ(resolve_request_scoped_mcp_tool_call(session, "r2", &registry, "docs__search")->original_name, "search");
  EXPECT_EQ(resolve_request_scoped_mcp_tool_call(session, "r2", nullptr, "docs__search"), std::nullopt);

  auto fields = mcp_progress_fields(runtime::ResolvedMcpToolCall{.server_name = "docs", .original_name = "fetch", .role = "bogus"});
  EXPECT_EQ(fields.server_name, "docs");
  EXPECT_EQ(fields.original_name, "fetch");
  // A role outside the known ones is reported as "unknown", so the invented word does not reach
  // the progress item.
  EXPECT_EQ(fields.role, "unknown");
  EXPECT_EQ(mcp_progress_fields(std::nullopt).server_name, std::nullopt);
}

TEST(SemanticKind, ComesFromTheCapabilityScoresInOrder) {
  // The three schemas differ in their property names, which help decide the kind: a query alone, a
  // query with filters, and keys with a key type.
  const Json query{{"type", "object"}, {"properties", {{"query", {{"type", "string"}}}}}};
  const Json search{{"type", "object"}, {"properties", {{"query", {{"type", "string"}}}, {"filters", Json::object()}}}};
  const Json fetch{{"type", "object"}, {"properties", {{"keys", Json::object()}, {"key_type", Json::object()}}}};
  const std::vector<llm::ToolDefinition> tools{{"mcp_hub__lookup", "Search the public web", query},
                                               {"mcp_hub__plain", "", query},
                                               {"pat__query", "", search},
                                               {"mcp_pat__get", "", fetch},
                                               {"files", "Local files", search}};
  // The definition's description counts: "search", "web" and "public web" in it.
  EXPECT_EQ(infer_tool_semantic_kind(tools, "mcp_hub__lookup", std::nullopt), ToolSemanticKind::web_search);
  // Same schema as the lookup tool, but without a description there is too little evidence for a
  // kind.
  EXPECT_EQ(infer_tool_semantic_kind(tools, "mcp_hub__plain", std::nullopt), std::nullopt);
  // This tool has the search schema, yet it has neither the mcp_ prefix nor a resolved call, so no
  // kind is given.
  EXPECT_EQ(infer_tool_semantic_kind(tools, "files", std::nullopt), std::nullopt);
  // The resolved MCP tool names the server of an alias without the prefix, and its role.
  const runtime::ResolvedMcpToolCall resolved{.server_name = "pat", .original_name = "lookup", .role = "discovery"};
  EXPECT_EQ(infer_tool_semantic_kind(tools, "pat__query", std::nullopt), std::nullopt);
  EXPECT_EQ(infer_tool_semantic_kind(tools, "pat__query", resolved), ToolSemanticKind::document_search);
  runtime::ResolvedMcpToolCall executes = resolved;
  executes.role = "execute";
  // Only the role differs from the line that found document_search, so the role can rule a kind
  // out by itself.
  EXPECT_EQ(infer_tool_semantic_kind(tools, "pat__query", executes), std::nullopt);
  EXPECT_EQ(infer_tool_semantic_kind(tools, "MCP_PAT__GET", resolved), ToolSemanticKind::document_fetch)
      << "the definition is found ignoring case";
  EXPECT_EQ(to_string(ToolSemanticKind::document_fetch), "document_fetch");
}

TEST(ApprovalRejectedFinalResponse, AnswersInTheReplyLanguage) {
  const Json full = approval_rejected_payload("delete", Json{{"summary", " remove 3 files "}});
  const Json action_only = approval_rejected_payload("delete", Json::object());
  // Built by hand with a blank action. Every language then uses the general wording and leaves the
  // summary "x" out.
  const Json summary_only{{"proposal", {{"summary", "x"}}}, {"action", "  "}};
  struct Case {
    const char* language;
    // A reference, so the payloads above must outlive the table; rows share them instead of
    // copying.
    const Json& payload;
    const char* text;
  };
  // The language code for Chinese is "cn"; "zh" is not recognised and gets the English text. The
  // summary is trimmed before it is appended, and without one the sentence ends after the
  // statement that nothing changed.
  for (const auto& c : std::vector<Case>{
           {"en", full,
            "Cancelled the delete operation because you rejected the approval. No changes were applied: remove 3 "
            "files"},
           {"zh", action_only,
            "Cancelled the delete operation because you rejected the approval. No changes were applied."},
           {"en", summary_only, "Cancelled the operation because you rejected the approval. No changes were applied."},
           {"cn", full, "已按你的选择取消本次 delete 操作，未执行变更：remove 3 files"},
           {"cn", action_only, "已按你的选择取消本次 delete 操作，未执行任何变更。"},
           {"cn", summary_only, "已按你的选择取消本次操作，未执行任何变更。"},
           {"ja", full, "承認が却下されたため、delete 操作をキャンセルしました。変更は実行していません: remove 3 files"},
           {"ja", action_only, "承認が却下されたため、delete 操作をキャンセルしました。変更は実行していません。"},
           {"ja", summary_only, "承認が却下されたため、この操作をキャンセルしました。変更は実行していません。"},
       }) {
    EXPECT_EQ(build_approval_rejected_final_response(c.language, c.payload), c.text) << c.language;
  }
}

TEST(ApprovalRejectedPayload, IsRecognisedOnlyInItsOwnShape) {
  Json payload = approval_rejected_payload("install", Json{{"summary", "s"}});
  EXPECT_TRUE(is_approval_rejected_payload(payload));
  // The status may vary in case and surrounding space, unlike the message, where a lowercase first
  // letter is enough to fail below.
  payload["status"] = " REJECTED ";
  EXPECT_TRUE(is_approval_rejected_payload(payload));
  // Each change is made to a fresh copy of an accepted payload, so a refusal can come only from
  // that one field. The string "false" shows that `success` must be a real boolean.
  for (auto change : std::vector<std::pair<const char*, Json>>{{"success", true},
                                                                {"success", "false"},
                                                                {"status", "declined"},
                                                                {"message", "user rejected the proposed mutation."}}) {
    Json other = payload;
    other[change.first] = change.second;
    EXPECT_FALSE(is_approval_rejected_payload(other)) << change.first;
  }
}

}  // namespace
}  // namespace ostrel::chat
