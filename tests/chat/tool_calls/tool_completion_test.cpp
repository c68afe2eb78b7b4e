/*
 * Feeds finished tool calls to the completion step and checks what comes out: a progress item, a
 * continuity record and a log line. The fixture first derives an envelope status from the raw
 * result and hands it on, so reading the status and finalizing the call are tested as one path.
 * The plain tests below it call the neighbouring helpers directly: artifact refs, status words and
 * the content block sent to the model. Log checks read the file under the fixture's temporary
 * home, so they need the log state reset around each use.
 */
#include <gtest/gtest.h>

#include "chat/tool_calls/tool_result_store.hpp"
#include "chat/tool_calls/tool_completion.hpp"
#include "chat/tool_calls/tool_result_block.hpp"
#include "infra/log/log.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "support/json_literal.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

using ::ostrel::test::j;

// Members are destroyed after the destructor body runs, so the log state is reset while `home`
// still exists. Keep that reset in the destructor rather than in something that outlives `home`.
struct ToolCompletion : ::testing::Test {
  test::TempHome home;
  runtime::SessionState session;
  std::optional<std::string> requested_model;

  ToolCompletion() {
    home.set_env("OSTREL_LOG_PROFILE", "debug");
    infra::reset_log_state_for_tests();
  }
  ~ToolCompletion() override { infra::reset_log_state_for_tests(); }

  std::string log() { return test::read_text(home.user_data_root() / "app.log"); }

  // Runs one call through completion as request "r:1", step 2. `is_error` reaches the finalizer
  // only through the derived status, so a result whose own status says failed is finalized as an
  // error even when the flag is false.
  std::pair<app::StepProgress, context_packs::ToolContinuityRecord> finish(const llm::ToolUseRequest& call, const Json& result,
                                                            bool is_error,
                                                            std::optional<runtime::ResolvedMcpToolCall> mcp = {}) {
    const std::string status = envelope_status_from_result(result, is_error);
    return finalize_tool_completion_common(ToolCompletionRequest{.session = session,
                                                                 .session_id = "s1",
                                                                 .request_id = "r:1",
                                                                 .step = 2,
                                                                 .call = call,
                                                                 .resolved_mcp_call = mcp,
                                                                 .result = result,
                                                                 .envelope_status = status,
                                                                 .error_status = status == "error",
                                                                 .started = std::chrono::steady_clock::now(),
                                                                 .llm = nullptr,
                                                                 .requested_model = requested_model});
  }
};

// Two vocabularies meet here. An envelope status of "error" becomes "failed" in the progress item
// and the record but stays "error" in the log line, while "ok" becomes "completed" in all three
// and "partial" is kept.
TEST_F(ToolCompletion, StatusLogEventAndErrorCodeFollowTheEnvelope) {
  struct Case {
    llm::ToolUseRequest call;
    const char* result;
    bool is_error;
    const char* status;
    std::vector<std::string> logged;  // pieces of the one log line
  };
  // The error code is the leading token of the error text, so "TOOL_LOOP_GUARD_BLOCKED: repeated"
  // gives that code and a plain sentence gives "unknown". A files call without an action logs
  // "unknown", even when spelled "Files", whereas echo logs an empty action. The size 11 is the
  // length of the compact text {"ok":true}.
  for (const auto& c : std::vector<Case>{
           {{"c1", "echo", j(R"({"x": 1})")}, R"({"error": "TOOL_LOOP_GUARD_BLOCKED: repeated", "hint": "h"})", true,
            "failed",
            {"tool.call.failed", R"("error_code":"TOOL_LOOP_GUARD_BLOCKED")", R"("status":"error")",
             R"("action":"")", R"("retry_count":0)"}},
           {{"c2", "Files", j(R"({"path": "a"})")}, R"({"error": "Tool call rejected - malformed arguments"})", true,
            "failed", {"tool.call.failed", R"("error_code":"unknown")", R"("action":"unknown")"}},
           {{"c3", "files", j(R"({"action": "read"})")}, R"({"status": " Partial ", "rows": [1]})", false, "partial",
            {"tool.call.done", R"("status":"partial")", R"("action":"read")", R"("retry_count":0)"}},
           {{"c4", "echo", j(R"({"x": 1})")}, R"({"ok": true})", false, "completed",
            {"tool.call.done", R"("status":"completed")", R"("result_size":11)"}},
       }) {
    infra::reset_log_state_for_tests();
    // Each case must start without a log file: a "tool.call.failed" left by the first case would
    // otherwise satisfy the second. On the first pass there may be nothing to remove, which this
    // call reports by returning false rather than throwing.
    std::filesystem::remove(home.user_data_root() / "app.log");
    auto [progress, record] = finish(c.call, j(c.result), c.is_error);
    EXPECT_EQ(progress.status, c.status) << c.call.id;
    EXPECT_EQ(record.status, c.status);
    const std::string text = log();
    for (const auto& piece : c.logged) EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
  }
}

TEST_F(ToolCompletion, ProgressItemAndContinuityRecordDescribeTheCall) {
  // The slash in the id is deliberate: progress item and record keep the raw id, although an
  // artifact ref built from it would be cleaned.
  llm::ToolUseRequest call{"call/7", "docs__fetch", j(R"({"id": "p1"})")};
  auto [progress, record] =
      finish(call, j(R"({"title": "t"})"), false, runtime::ResolvedMcpToolCall{.server_name = "docs", .original_name = "fetch", .role = "execute"});
  EXPECT_EQ(progress.type, "tool");
  EXPECT_EQ(progress.tool_name, "docs__fetch");
  EXPECT_EQ(progress.tool_call_id, "call/7");
  EXPECT_EQ(progress.step, 2u);
  EXPECT_EQ(*progress.result, j(R"({"title": "t"})"));
  // The tool name above stays the alias the model called, docs__fetch; the server and the original
  // name come from the resolved MCP call.
  EXPECT_EQ(progress.mcp_server_name, "docs");
  EXPECT_EQ(progress.mcp_original_name, "fetch");
  EXPECT_EQ(progress.mcp_role, "execute");
  EXPECT_GT(progress.timestamp, 0u);

  EXPECT_EQ(record.request_id, "r:1");
  EXPECT_EQ(record.tool_call_id, "call/7");
  EXPECT_EQ(record.input, call.input);
  EXPECT_EQ(record.step, 2u);
  // A tool of no digest family: the generic digest of its result.
  EXPECT_EQ(record.result_digest["status"], "completed");
  EXPECT_EQ(record.result_digest["preview"], j(R"({"title": "t"})"));
  // Twenty characters fit a UTC stamp in whole seconds: ten for the date, one T, eight for the
  // time and the closing Z.
  EXPECT_EQ(record.created_at.size(), 20u);
  EXPECT_EQ(record.created_at.back(), 'Z');
}

// For the skills tool the progress item's args gain presentation fields that depend on the action:
// "install" is shown as a receipt in the package family. These additions must stay out of the
// record.
TEST_F(ToolCompletion, SkillsReceiptCarriesTheReceiptPhase) {
  auto [progress, record] = finish({"c1", "skills", j(R"({"action": "install"})")}, j(R"({"ok": true})"), false);
  EXPECT_EQ((*progress.args)["presentation_role"], "receipt");
  EXPECT_EQ((*progress.args)["operation_kind"], "install");
  EXPECT_EQ((*progress.args)["phase_family"], "package");
  EXPECT_EQ(record.input, j(R"({"action": "install"})"));  // the record keeps the call's own input
}

// A ref joins "tr", the request id, the step and the call id with underscores. Ids that need no
// cleaning appear unchanged and get no hash.
TEST(ArtifactRef, IsPathSafeAndStable) {
  EXPECT_EQ(artifact_ref_for("abc", 3, "call_7"), "tr_abc_3_call_7");
  // A cleaned id keeps a hash of its raw text, so "r:1" and "r_1" do not meet.
  EXPECT_TRUE(artifact_ref_for("r:1", 3, "call/7").starts_with("tr_r_1_"));
  // Without the hash both sides would read tr_r_1_3_call_7, and two different calls would share
  // one artifact.
  EXPECT_NE(artifact_ref_for("r:1", 3, "call/7"), artifact_ref_for("r_1", 3, "call_7"));
}

// The status word is trimmed and lowercased before it is compared, so " FAILED " means error.
// "failure" is not one of the words and 1 is not a string, so both fall back to the flag, which is
// false and gives "ok". Without a status the flag alone decides.
TEST(EnvelopeStatus, ReadsOnlyTheExactStatusWords) {
  for (auto [result, is_error, status] : std::vector<std::tuple<const char*, bool, const char*>>{
           {R"({"status": " FAILED "})", false, "error"},
           {R"({"status": "Partial"})", false, "partial"},
           {R"({"status": "failure"})", false, "ok"},
           {R"({"status": 1})", false, "ok"},
           {R"({"ok": true})", true, "error"}}) {
    EXPECT_EQ(envelope_status_from_result(j(result), is_error), status) << result;
  }
}

TEST(ToolResultBlock, CarriesTheContextPayloadAndMarksOnlyErrors) {
  runtime::SessionState session;
  evidence::EvidenceSessionView evidence;
  std::optional<runtime::ResolvedMcpToolCall> none;
  const std::optional<std::string> no_fingerprint;
  for (bool is_error : {false, true}) {
    llm::ToolUseRequest call{"c1", "srv__tool", j(R"({"q": 1})")};
    // The handle list mixes a string, an object and a number, so the receipt must be chosen even
    // when one entry is no handle at all.
    const Json result = j(R"({"rows": [1], "path_handles": ["@a", {"handle": " @b "}, 3]})");
    auto block = build_tool_result_content_block(ToolResultBlockRequest{.session = session,
                                                                        .request_id = "r1",
                                                                        .step = 1,
                                                                        .call = call,
                                                                        .result = result,
                                                                        .schema_fingerprint = no_fingerprint,
                                                                        .resolved_mcp_call = none,
                                                                        .evidence = evidence,
                                                                        .is_error = is_error});
    EXPECT_EQ(block.tool_use_id, "c1");
    // Path handles make it a workspace artifact, which the model gets as a receipt.
    EXPECT_EQ(block.content["mode"], "tool_result_v2");
    EXPECT_EQ(block.content["payload_tier"], "protocol_receipt");
    EXPECT_EQ(block.content["artifact_ref"], artifact_ref_for("r1", 1, "c1"));
    // A successful block leaves the field empty instead of setting it to false, so only errors
    // carry the mark.
    EXPECT_EQ(block.is_error, is_error ? std::optional(true) : std::nullopt);
  }
}

}  // namespace
}  // namespace ostrel::chat
