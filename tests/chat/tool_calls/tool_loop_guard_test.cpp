/*
 * Checks how repeated failures of one tool call are counted and when the next attempt is refused.
 * A call is reduced to a key, recording a result changes the count under that key in a
 * ToolLoopFailures map the caller owns, and the block check reads the same map before another
 * attempt. Nothing is kept between tests, because each builds its own map. No tool registry is
 * passed, so keys and hints are the common ones.
 */
#include "chat/tool_calls/tool_loop_guard.hpp"
#include "chat/tool_calls/tool_error_values.hpp"

#include <gtest/gtest.h>

namespace {

using namespace ostrel::chat;
using ostrel::infra::Json;
using ostrel::llm::ToolUseRequest;

ToolUseRequest call(std::string name, Json input) { return {"call_1", std::move(name), std::move(input)}; }


const Json failed_result{{"status", "failed"}};
const Json ok_result{{"ok", true}};

// Records the same failing result several times with the failure flag off, so the count rises only
// because the guard reads "status" in the result.
void fail(ToolLoopFailures& failures, const ToolUseRequest& c, int times = 1) {
  for (int i = 0; i < times; ++i) tool_loop_guard_record_result(failures, c, failed_result, false, error_text_from_result);
}

// If two spellings of one call gave different keys, a model could repeat a failing call without
// reaching the limit, just by reordering members or changing the name's case.
TEST(ToolLoopGuardKey, EqualForCallsThatDifferOnlyInFormOrIgnoredArguments) {
  struct Case {
    const char* what;
    ToolUseRequest a, b;
  };
  Case cases[] = {
      {"member order", call("web_search", Json::parse(R"({"query":"x","limit":3})")),
       call("web_search", Json::parse(R"({"limit":3,"query":"x"})"))},
      {"name case and blanks", call("  Web_Search ", {{"query", "x"}}), call("web_search", {{"query", "x"}})},
  };
  for (const auto& c : cases) EXPECT_EQ(loop_guard_key_for_tool(c.a), loop_guard_key_for_tool(c.b)) << c.what;
}

TEST(ToolLoopGuard, RefusesTheThirdAttemptOfACallThatFailedTwice) {
  ToolLoopFailures failures;
  auto read = call("web_fetch", {{"url", "https://example.test/a"}});
  fail(failures, read);
  EXPECT_FALSE(tool_loop_guard_block_result(failures, read));
  fail(failures, read);
  auto refusal = tool_loop_guard_block_result(failures, read);
  ASSERT_TRUE(refusal);
  EXPECT_EQ((*refusal)["error"], "TOOL_LOOP_GUARD_BLOCKED");
  EXPECT_EQ((*refusal)["reason"], "blocked repeated failing tool call after 2 consecutive failures");
  EXPECT_EQ((*refusal)["retryable"], false);
  EXPECT_EQ((*refusal)["hint"], "Try a different tool or adjust arguments instead of repeating the same failing call.");
  // Another url makes another key, which has no failures yet, so the same tool stays usable with
  // changed arguments.
  EXPECT_FALSE(tool_loop_guard_block_result(failures, call("web_fetch", {{"url", "https://example.test/b"}})));
}

TEST(ToolLoopGuard, ASuccessOfTheSameCallStartsTheCountAgain) {
  ToolLoopFailures failures;
  auto read = call("web_fetch", {{"url", "u"}});
  auto other = call("web_fetch", {{"url", "v"}});
  fail(failures, read);
  tool_loop_guard_record_result(failures, other, ok_result, false, error_text_from_result);  // other keys do not reset it
  fail(failures, read);
  EXPECT_TRUE(tool_loop_guard_block_result(failures, read));
  tool_loop_guard_record_result(failures, read, ok_result, false, error_text_from_result);
  // A success removes the entry rather than setting it to zero, so the next failure counts as the
  // first.
  EXPECT_FALSE(failures.contains(loop_guard_key_for_tool(read)));
  fail(failures, read);
  EXPECT_EQ(failures.at(loop_guard_key_for_tool(read)), 1u);
}

// Each case must add exactly one failure. The flag counts even beside an "ok" result, the status
// is compared without blanks or case (" Failed "), and an "error" member counts even when it is
// null.
TEST(ToolLoopGuard, CountsEveryFormOfFailure) {
  struct Case {
    const char* what;
    Json result;
    bool flag;
  };
  Case cases[] = {
      {"failure flag", ok_result, true},
      {"status failed", {{"status", " Failed "}}, false},
      {"status error", {{"status", "error"}}, false},
      {"error member", {{"error", "boom"}}, false},
      {"null error member", {{"error", nullptr}}, false},
      {"mcp isError", {{"isError", true}, {"content", Json::array()}}, false},
  };
  for (const auto& c : cases) {
    ToolLoopFailures failures;
    auto read = call("web_fetch", {{"url", "u"}});
    tool_loop_guard_record_result(failures, read, c.result, c.flag, error_text_from_result);
    // Indexing a missing key yields 0, so a form that was not counted shows up as a failed
    // comparison with its name.
    EXPECT_EQ(failures[loop_guard_key_for_tool(read)], 1u) << c.what;
  }
  ToolLoopFailures failures;
  tool_loop_guard_record_result(failures, call("x", {}), {{"status", "partial"}}, false, error_text_from_result);
  EXPECT_TRUE(failures.empty()) << "a partial result is no failure";
}

}  // namespace
