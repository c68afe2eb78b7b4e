// The payload the model reads for a finished call: which form each tool,
// action and result gets, the one-line state summaries, the fallbacks, and
// two realistic payloads against golden files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "infra/text/json.hpp"
#include "support/text_files.hpp"
#include "tools/tool_context/context_payload.hpp"
#include "tools/tool_context/protocol_receipt.hpp"
#include "support/test_paths.hpp"
#include "support/json_literal.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

using ::ostrel::test::j;

// Runs the public builder with a fresh session, fixed ids and no stored artifact, so the tool, its
// input and its result are the only things that vary. Tests that check whole payloads or the
// request id expect the "req_9" and "call_1" set here, so changing either breaks them.
Json payload_for(const char* tool, const Json& input, const Json& result) {
  const runtime::SessionState session;
  return build_tool_result_context_payload_for_request(session, "req_9", 2, llm::ToolUseRequest{"call_1", tool, input},
                                                       result, std::nullopt);
}

// The order of the checks matters: a payload that has the receipt tier counts as a receipt even if
// its mode is tool_result_v2. "none" is not an expected form in any test, so a payload of an
// unknown shape fails the comparison instead of passing unnoticed.
std::string form_of(const Json& payload) {
  if (payload.value("mode", "") == "tool_runtime_state_v1") return "state";
  if (payload.value("payload_tier", "") == "protocol_receipt") return "receipt";
  if (payload.value("mode", "") == "tool_result_v2") return "envelope";
  return "none";
}

std::filesystem::path golden_file(const char* name) {
  return test::source_dir() / "tests/tools/tool_context/golden" / name;
}

// Tool names match whatever their case and with an MCP prefix: "EXEC" and "mcp_box__exec" both
// give an envelope. For skills the result can decide as well: with an empty input,
// "tool_action":"run_script" gives an envelope, but adding "selection_error":true turns the same
// call into a state. For files the action decides: write leaves a receipt, while cat keeps its
// content in an envelope.
TEST(ContextPayload, FormByToolActionAndResult) {
  // The input and result are JSON text, parsed by j in the loop, and form is one of the strings
  // form_of returns.
  struct Case {
    const char* tool;
    const char* input;
    const char* result;
    const char* form;
  };
  const std::vector<Case> cases = {
      {"EXEC", "{}", R"({"status":"ok"})", "envelope"},
      {"Python", "{}", "{}", "envelope"},
      {"mcp_box__exec", "{}", R"({"content":[]})", "envelope"},
      {"skills", "{}", R"({"tool_action":"run_script"})", "envelope"},
      {"skills", "{}", R"({"tool_action":"run_script","selection_error":true})", "state"},
      {"skills", R"({"action":"list"})", R"({"skills":[]})", "state"},
      {"skills", R"({"action":"load"})", R"({"name":"pdf"})", "envelope"},
      {"skills", R"({"action":"read_resource"})", "{}", "envelope"},
      {"skills", R"({"action":"create"})", R"({"name":"pdf"})", "receipt"},
      {"skills", R"({"action":"create"})", R"({"file_path":"skills/pdf/SKILL.md"})", "receipt"},
      {"files", R"({"action":"write","path_ref":"notes.md"})", R"({"bytes_written":12})", "receipt"},
      {"files", R"({"action":"cat","path_ref":"notes.md"})", R"({"content":"hi"})", "envelope"},
      {"tool_result_read", "{}", "{}", "envelope"},
      {"user", R"({"mode":"get"})", R"({"name":"Ada"})", "state"},
      {"office", R"({"action":"plan_workspace"})", R"({"status":"planned"})", "state"},
      {"web_fetch", R"({"url":"https://example.com"})", R"({"content":"x"})", "envelope"},
      {"scheduler", "{}", R"({"jobs":[]})", "receipt"},
  };
  // form_of returns a std::string, so this compares text and not pointers. EXPECT lets the
  // remaining rows run after a mismatch, and the message identifies the row by its tool, input and
  // result.
  for (const auto& c : cases)
    EXPECT_EQ(form_of(payload_for(c.tool, j(c.input), j(c.result))), c.form) << c.tool << " " << c.input << " " << c.result;
}

// The summary function is called directly, so a row needs no state payload around it: skills
// "create" has a summary here although the form test expects receipts for that action. A non-blank
// message wins over a user's name, and both are trimmed. Messages are cut after 220 characters and
// names after 160, with three dots added only when something was cut; a message of exactly 220
// stays whole.
TEST(ContextPayload, StateSummaryByTool) {
  struct Case {
    const char* tool;
    const char* input;
    // Held as Json and not as text, unlike the input, because some rows build their long messages
    // in code.
    Json result;
    std::string summary;
  };
  const std::string long_message(300, 'e');
  const std::string long_name(200, 'x');
  // "é" takes two bytes in UTF-8, so these 230 characters fill 460 bytes. The expected cut keeps
  // 220 characters, or 440 bytes; a limit counted in bytes would keep only 110 of them, and an odd
  // limit could split one in half.
  std::string wide_message;
  for (int i = 0; i < 230; ++i) wide_message += "é";
  std::string wide_cut;
  for (int i = 0; i < 220; ++i) wide_cut += "é";
  // The office status is trimmed but its case counts: " final_ready " is recognised, while
  // "FINAL_READY" and the number 7 fall through to the "Planned" wording. The artifact type comes
  // from the result if it is not blank, then from the input, then defaults to "office": an input
  // of pptx with a result of xlsx reads "Built xlsx artifact". A blank final ref drops the "at
  // ..." part. A skills value that is not an array counts as 0 entries.
  const std::vector<Case> cases = {
      {"office", "{}",
       j(R"({"status":"final_ready","artifact_type":"docx","skill":"docx-builder","final":{"ref":"final/report.docx"}})"),
       "Final docx artifact ready via docx-builder at final/report.docx."},
      {"office", "{}", j(R"({"status":"final_ready","artifact_type":"docx","skill":"docx-builder"})"),
       "Final docx artifact ready via docx-builder."},
      {"office", "{}", j(R"({"status":" final_ready ","artifact_type":"docx","final":{"ref":"  "}})"),
       "Final docx artifact ready via Office skill."},
      {"office", "{}", j(R"({"status":"runtime_ready","workspace_ref":"ws/1"})"),
       "Open-source Office runtime ready for office via Office skill."},
      {"office", R"({"artifact_type":"pptx"})", j(R"({"status":"qa_succeeded","workspace_ref":"ws/1"})"),
       "QA completed for pptx artifact via Office skill at ws/1."},
      {"office", R"({"artifact_type":"pptx"})", j(R"({"status":"qa_succeeded","artifact_type":"  "})"),
       "QA completed for pptx artifact via Office skill."},
      {"office", R"({"artifact_type":"pptx"})", j(R"({"status":"builder_succeeded","artifact_type":"xlsx"})"),
       "Built xlsx artifact via Office skill."},
      {"office", "{}", j(R"({"status":"builder_succeeded","workspace_ref":"ws/3","skill":"xl"})"),
       "Built office artifact via xl at ws/3."},
      {"office", "{}", j(R"({"status":"FINAL_READY","artifact_type":"docx","skill":"s","workspace_ref":"ws/2"})"),
       "Planned docx workspace via s at ws/2."},
      {"office", "{}", j(R"({"status":7})"), "Planned office workspace via Office skill."},
      {"skills", R"({"action":"LIST"})", j(R"({"skills":[{},{},{}]})"), "Loaded 3 skill entries."},
      {"skills", R"({"action":"list"})", j(R"({"skills":{"a":1}})"), "Loaded 0 skill entries."},
      {"skills", R"({"action":" Create "})", j(R"({"message":"made"})"), "Skills create state updated."},
      {"skills", "{}", j(R"({"message":"  nothing selected  "})"), "nothing selected"},
      {"skills", "{}", j("{}"), "skills state updated."},
      {"user", "{}", Json{{"message", long_message}, {"name", "Ada"}}, std::string(220, 'e') + "..."},
      {"user", "{}", Json{{"message", wide_message}}, wide_cut + "..."},
      {"user", "{}", Json{{"message", std::string(220, 'e')}}, std::string(220, 'e')},
      {"user", "{}", j(R"({"message":"   ","name":"  Ada  "})"), "User name available: Ada"},
      {"user", "{}", Json{{"name", long_name}}, "User name available: " + std::string(160, 'x') + "..."},
      {"mcp_prefs__User", "{}", j(R"({"name":""})"), "User preferences updated."},
      {"mcp_ops__Scheduler", "{}", j("[]"), "scheduler state updated."},
      {"scheduler", "{}", j(R"({"message":"  queued  "})"), "queued"},
      // A failed call is summarised as the failure, whatever state it would report.
      {"office", R"({"artifact_type":"DOCS"})", j(R"({"error":"Unsupported Office artifact type 'docs'."})"),
       "office call failed: Unsupported Office artifact type 'docs'."},
      {"office", "{}", j(R"({"status":"final_ready","success":false,"message":"The final file is gone."})"),
       "office call failed: The final file is gone."},
      {"skills", R"({"action":"list"})", j(R"({"status":"failed","skills":[]})"), "skills call failed."},
      {"user", "{}", j(R"({"name":"Ada","error":"prefs locked"})"), "user call failed: prefs locked"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tool_runtime_state_summary(llm::ToolUseRequest{"c1", c.tool, j(c.input)}, c.result), c.summary)
        << c.tool << " " << c.result.dump();
}

// The payload is compared as a whole, so an extra or missing key fails too. The tool name keeps
// its MCP prefix while the state kind is that of the plain user tool, and a message the result
// lacks still appears in the state as null.
TEST(ContextPayload, RuntimeStatePayloadCarriesTheCallAndItsState) {
  const Json payload = payload_for("mcp_prefs__user", j(R"({"mode":"get"})"), j(R"({"name":"Ada"})"));
  EXPECT_EQ(payload, j(R"({
    "mode": "tool_runtime_state_v1", "schema_version": 1, "request_id": "req_9", "tool_name": "mcp_prefs__user",
    "tool_call_id": "call_1", "result_category": "state_result", "status": "ok", "state_kind": "user_preferences",
    "state_summary": "User name available: Ada", "state": {"name": "Ada", "message": null}})"));
}

// The call's own outcome decides the status: its error, "success": false or a
// failing status; the error text and details go with it.
TEST(ContextPayload, AFailedStateCallIsReportedAsTheFailure) {
  struct Case {
    std::string tool;
    Json result;
    // An empty value means the payload must have no "error" key at all, which is the case when
    // only a failing status reveals the failure.
    std::optional<std::string> error;
  };
  // The second row is used again by index after the loop, so a row inserted before it would change
  // what the error details are checked against.
  const Case cases[] = {
      {"office", j(R"({"error":"Unsupported Office artifact type 'docs'."})"), "Unsupported Office artifact type 'docs'."},
      {"office", j(R"({"error":"Office ref must be under final/.","error_code":"OFFICE_FINAL_INVALID","hint":"Use final/."})"),
       "Office ref must be under final/."},
      {"user", j(R"({"success":false,"message":"prefs locked"})"), "prefs locked"},
      {"mcp_prefs__user", j(R"({"name":"Ada","status":"failed"})"), std::nullopt},
      {"skills", j(R"({"action":"list","status":" Error ","skills":[]})"), std::nullopt},
  };
  for (const auto& c : cases) {
    const Json payload = payload_for(c.tool.c_str(), j("{}"), c.result);
    EXPECT_EQ(payload["mode"], "tool_runtime_state_v1") << c.result.dump();
    EXPECT_EQ(payload["status"], "error") << c.result.dump();
    // Only the shared wording is checked here; the exact sentence for each kind of failure is
    // pinned in the summary table.
    EXPECT_NE(payload["state_summary"].get<std::string>().find("call failed"), std::string::npos) << payload.dump();
    // " Error " counts as a failing status despite its spaces and capital, yet a bare status
    // supplies no text to report. With "success": false, the message serves as the error text.
    if (c.error) {
      EXPECT_EQ(payload["error"], *c.error) << payload.dump();
    } else {
      EXPECT_FALSE(payload.contains("error")) << payload.dump();
    }
  }
  const Json coded = payload_for("office", j(R"({"action":"finalize"})"), cases[1].result);
  // The details hold the code and the hint but not the error sentence, which has its own key. The
  // state repeats the error and its code, so a reader of the state alone still sees the failure.
  EXPECT_EQ(coded["error_details"], j(R"({"error_code":"OFFICE_FINAL_INVALID","hint":"Use final/."})"));
  EXPECT_EQ(coded["state"]["error"], "Office ref must be under final/.");
  EXPECT_EQ(coded["state"]["error_code"], "OFFICE_FINAL_INVALID");
  // A success says nothing of errors.
  const Json ok = payload_for("office", j(R"({"action":"plan_workspace"})"), j(R"({"status":"planned"})"));
  EXPECT_EQ(ok["status"], "ok");
  EXPECT_FALSE(ok.contains("error") || ok.contains("error_details")) << ok.dump();
}

// The result claims "final_ready", but a state nested beyond the depth limit must not be reported
// as a success. The fallback replaces the summary and sets the status to error, while the request
// id, state kind and category remain, so the payload can still be matched to its call.
TEST(ContextPayload, StateTooDeepToReadBackGivesTheRuntimeStateFallback) {
  Json deep = Json::array();
  // The nest starts as one empty array and gains a level per pass, so it ends at max_json_depth +
  // 9 levels, over the limit wherever that is set. Moving the value avoids copying the whole nest
  // on each pass.
  for (int i = 0; i < infra::max_json_depth + 8; ++i) deep = Json::array({std::move(deep)});
  const Json result = {{"status", "final_ready"}, {"final", deep}};
  const Json payload = payload_for("office", j(R"({"action":"finalize"})"), result);
  EXPECT_EQ(payload["state_summary"], "tool_runtime_state_serialize_failed");
  EXPECT_EQ(payload["status"], "error");
  EXPECT_EQ(payload["state_kind"], "office_finalize");
  EXPECT_EQ(payload["result_category"], "state_result");
  EXPECT_EQ(payload["request_id"], "req_9");
  // The fallback keeps the deep value itself instead of dropping or shortening it.
  EXPECT_EQ(payload["state"]["final"], deep);
}

// The expectation is derived from the receipt fallback, so a field added to one fallback must
// reach the other. It pins only the differences: no tier, an empty artifact list and the
// envelope's own error code. What the receipt fallback contains is not checked here.
TEST(ContextPayload, EnvelopeFallbackIsTheReceiptFallbackWithoutTier) {
  const llm::ToolUseRequest call{"c9", "exec", j(R"({"command":"ls"})")};
  const Json result = j(R"({"stdout":"a\nb"})");
  Json expected = tool_result_protocol_receipt_fallback("req_2", 3, call, result);
  expected.erase("payload_tier");
  expected["artifacts"] = Json::array();
  expected["error"] = "tool_result_envelope_serialize_failed";
  EXPECT_EQ(tool_result_envelope_fallback("req_2", 3, call, result), expected);
}

// A long report written by the files tool, as the model reads it back.
TEST(ContextPayload, GoldenFilesWriteReceipt) {
  const Json result = j(R"({
    "action": "write",
    "status": "ok",
    "path": "reports/q3-summary.md",
    "display_ref": "reports/q3-summary.md",
    "file_path": "/home/ada/Documents/Ostrel/sessions/2024-10-02_q3/reports/q3-summary.md",
    "bytes_written": 18432,
    "total_lines": 412,
    "content_kind": "markdown",
    "path_handles": ["ph_reports_q3_summary_md"],
    "output_paths": ["reports/q3-summary.md"],
    "warnings": ["  Overwrote an existing file.  "]
  })");
  // Stored first, as the turn loop does, so the receipt carries a read plan.
  PersistedToolResultArtifact artifact;
  // The ref repeats the request id, the 2 and the call id passed to the builder below. The
  // manifest is filled in by hand with the handle, output path and display ref of the result, so
  // the two agree without running the store.
  artifact.artifact_ref = "tr_req_9_2_call_1";
  artifact.manifest.preferred_read_quality = ToolResultSourceQuality::exact_structured;
  artifact.manifest.path_handles = {"ph_reports_q3_summary_md"};
  artifact.manifest.output_paths = {"reports/q3-summary.md"};
  artifact.manifest.display_ref = "reports/q3-summary.md";
  const runtime::SessionState session;
  // Called directly because payload_for passes no artifact.
  const Json payload = build_tool_result_context_payload_for_request(
      session, "req_9", 2,
      llm::ToolUseRequest{"call_1", "files", j(R"({"action":"write","path_ref":"reports/q3-summary.md"})")}, result,
      artifact);
  // A wrong form stops the test here, before a long text difference hides the simpler cause.
  ASSERT_EQ(form_of(payload), "receipt");
  // The comparison is between texts, so key order and indentation count as well as values. On a
  // mismatch the message prints the full new payload, ready to be compared with the golden file.
  EXPECT_EQ(infra::json_dump(payload, 2), test::read_text(golden_file("files_write_receipt.json")))
      << infra::json_dump(payload, 2);
}

// An Office build that finished its QA pass.
TEST(ContextPayload, GoldenOfficeRuntimeState) {
  // By the rules of the summary table, this status, type, skill and workspace give "QA completed
  // for pptx artifact via pptx-deck at office/deck-2024-q3." The remaining fields are there to
  // show in the golden file what the state does with a fuller result.
  const Json result = j(R"({
    "status": "qa_succeeded",
    "artifact_type": "pptx",
    "skill": "pptx-deck",
    "workspace_ref": "office/deck-2024-q3",
    "dirs": {"build": "office/deck-2024-q3/build", "final": "office/deck-2024-q3/final"},
    "qa": {"rendered_pages": 14, "issues": [], "passed": true},
    "qa_gates": ["render", "fonts", "overflow"],
    "log_tail": "render ok"
  })");
  const Json payload =
      payload_for("office", j(R"({"action":"render_inspect","workspace_ref":"office/deck-2024-q3"})"), result);
  ASSERT_EQ(form_of(payload), "state");
  EXPECT_EQ(infra::json_dump(payload, 2), test::read_text(golden_file("office_runtime_state.json")))
      << infra::json_dump(payload, 2);
}

}  // namespace
}  // namespace ostrel::tools
