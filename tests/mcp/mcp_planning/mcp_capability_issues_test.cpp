// Failures a retry cannot fix: the four categories and their cues, the
// error-like strings of a result, and the first of them deciding.
#include "mcp/mcp_planning/mcp_capability_issues.hpp"

#include "infra/text/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ostrel::mcp {
namespace {

using infra::Json;

// The four guidance sentences are spelled out in full, so any rewording in the classifier fails
// here until both sides change together.
const std::string missing_dependency =
    "This capability is unavailable in the current MCP environment. Use discovery/inspect tools or choose a "
    "different executable tool.";
const std::string unknown_inner_tool =
    "The requested inner tool is unavailable. Re-run discovery/inspect to confirm the exact tool name before "
    "executing.";
const std::string missing_setup =
    "This MCP capability is blocked by missing authentication or configuration. Use another tool or fix the MCP "
    "setup before retrying.";
const std::string unsupported =
    "This MCP capability is not supported by the current server/runtime. Use discovery/inspect to choose a "
    "different path.";

TEST(McpCapabilityIssue, TheFirstMatchingCategoryGivesItsGuidance) {
  // An absent guidance marks a text that must not be classified at all, so the table holds the
  // near misses beside the matches.
  struct Case {
    std::string text;
    std::optional<std::string> guidance;
  };
  // Matching ignores letter case but depends on the exact words: "Module not found" is a cue while
  // "ModuleNotFoundError: No module named" is not. A bare "tool not found" gives nothing, yet the
  // same words around a quoted tool name do. A timeout stays unclassified, since a retry may help
  // there.
  const std::vector<Case> cases = {
      {"  Module not found: rdkit  ", missing_dependency},
      {"This tool requires dependencies. Install with: pip install x", missing_dependency},
      {"Missing optional dependency 'tables'", missing_dependency},
      {"ModuleNotFoundError: No module named 'rdkit'", std::nullopt},
      {"Tool 'find_patents' not found", unknown_inner_tool},
      {"Unknown tool: translate", unknown_inner_tool},
      {"tool not found", std::nullopt},
      {"OPENAI_API_KEY is not set", missing_setup},
      {"Authentication failed", missing_setup},
      {"missing bearer token", missing_setup},
      {"the author field is empty", missing_setup},  // "auth" is a plain substring
      {"This feature is unavailable", unsupported},
      {"503 Service Unavailable", unsupported},
      {"format not supported", unsupported},
      {"Request timed out after 60 s", std::nullopt},
      {"   ", std::nullopt},
      // Earlier categories win: a missing module that also mentions an API key.
      {"module not found while reading the API key", missing_dependency},
  };
  for (const auto& c : cases) {
    const auto issue = classify_capability_issue(c.text);
    // This has to stop the test on a mismatch, because the lines below read the issue and the
    // expected guidance without checking either again.
    ASSERT_EQ(issue.has_value(), c.guidance.has_value()) << c.text;
    if (!issue) continue;
    EXPECT_EQ(issue->guidance, *c.guidance) << c.text;
    // The leading and trailing spaces of "  Module not found: rdkit  " go, while its capital M
    // stays, so the lowercased form used for matching must not leak into the detail.
    EXPECT_EQ(issue->detail, std::string(infra::trim_whitespace(c.text))) << "trimmed, letter case kept";
    // The code is the same for all four categories; only the guidance tells them apart.
    EXPECT_EQ(issue->error_code, "MCP_TOOL_UNAVAILABLE");
  }
}

TEST(McpCapabilityIssue, ErrorLikeStringsInTheirOrder) {
  struct Case {
    Json value;
    std::vector<std::string> strings;
  };
  // In the first case the image item has no text and is passed over, and collecting stops at the
  // first item that has one, so "second" is absent. Error and message are trimmed and dropped when
  // blank or not a string. A content text is taken as it is, which is why "  first  " keeps its
  // spaces and a lone " " still counts.
  const std::vector<Case> cases = {
      {Json{{"error", " boom "}, {"message", " why "}, {"content", Json::array({Json{{"type", "image"}},
                                                                              Json{{"text", "  first  "}},
                                                                              Json{{"text", "second"}}})}},
       {"boom", "why", "  first  "}},
      {Json{{"error", "  "}, {"message", 3}, {"content", Json::array({Json{{"text", " "}}})}}, {" "}},
      {Json{{"error", Json{{"code", 1}}}}, {}},
      {Json("error"), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(collect_error_like_strings(c.value), c.strings) << c.value.dump();
}

TEST(McpCapabilityIssue, AResultReportingAnErrorIsClassifiedByItsFirstErrorText) {
  auto text_result = [](const std::string& text, bool error) {
    return Json{{"isError", error}, {"content", Json::array({Json{{"type", "text"}, {"text", text}}})}};
  };
  struct Case {
    const char* what;
    Json result;
    std::optional<std::string> detail;
  };
  // Two things are settled in turn: whether the result reports an error, then whether its first
  // error-like string matches a cue. In the fourth case "request failed" matches none, so the
  // later "unknown tool" is not consulted. The payload cases carry no isError: a "failed" status
  // or a non-blank error in the structured content is enough.
  const std::vector<Case> cases = {
      {"an error result naming a missing bearer token", text_result("Missing bearer token for hub", true),
       "Missing bearer token for hub"},
      {"the same text without an error marker", text_result("Missing bearer token for hub", false), std::nullopt},
      {"a blank error, then the message",
       Json{{"structuredContent", Json{{"error", " "}, {"message", "module not found: x"}, {"status", "failed"}}}},
       "module not found: x"},
      {"the first string decides even when a later one would match",
       Json{{"isError", true}, {"error", "request failed"}, {"content", Json::array({Json{{"text", "unknown tool"}}})}},
       std::nullopt},
      {"a payload's error after the result's own strings",
       Json{{"structuredContent", Json{{"error", "Tool 'x' not found"}}}}, "Tool 'x' not found"},
      {"no error-like string", Json{{"isError", true}, {"content", Json::array()}}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto issue = detect_non_retryable_mcp_capability_issue(c.result);
    // Turning the issue into an optional detail lets one comparison cover both a missing issue and
    // a wrong text.
    EXPECT_EQ(issue ? std::optional(issue->detail) : std::nullopt, c.detail) << c.what;
  }
}

}  // namespace
}  // namespace ostrel::mcp
