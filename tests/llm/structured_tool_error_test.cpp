// The structured tool error's JSON text and the code found in failure texts.
#include "llm/structured_tool_error.hpp"

#include <gtest/gtest.h>

namespace ostrel::llm {
namespace {

using infra::Json;

TEST(StructuredToolError, BaseFieldsInKeyOrderAndExtrasMergedOver) {
  EXPECT_EQ(structured_runtime_error_with_extra("MCP_META_TOOL_MISUSE", "why", "next"),
            R"({"error":"MCP_META_TOOL_MISUSE","error_code":"MCP_META_TOOL_MISUSE","hint":"next","reason":"why","retryable":false})");
  // An extra key replaces a base field of the same name, so "reason" becomes "other" and
  // `retryable` turns true, while "server" is added in its sorted place.
  EXPECT_EQ(structured_runtime_error_with_extra("A_B", " r ", "h", Json{{"retryable", true}, {"reason", "other"}, {"server", "ü"}}),
            R"({"error":"A_B","error_code":"A_B","hint":"h","reason":"other","retryable":true,"server":"ü"})");
  const auto base = structured_runtime_error_with_extra("A_B", "r", "h");
  // Extras that are not an object have no keys to merge and leave the base text as it was.
  for (const Json& ignored : {Json::array({1}), Json("text"), Json(nullptr)})
    EXPECT_EQ(structured_runtime_error_with_extra("A_B", "r", "h", ignored), base);
}

TEST(StructuredToolError, CodeFoundInEveryFailureForm) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"TOOL_DISABLED: 'files'", "TOOL_DISABLED"},
      {"E_REQUEST_CANCELLED", "E_REQUEST_CANCELLED"},
      {"Unknown tool: files", std::nullopt},
      {structured_runtime_error_with_extra("MCP_TOOL_UNAVAILABLE", "r", "h"), "MCP_TOOL_UNAVAILABLE"},
      {R"({"error_code": 7, "error": "INNER_CODE: text"})", "INNER_CODE"},
      {R"({"code": "MCP_AUTH_REQUIRED"})", "MCP_AUTH_REQUIRED"},
      {R"({"error_code": "lower words"})", std::nullopt},
      {"", std::nullopt},
      {" \t\u3000", std::nullopt},
      {"   SOME_CODE   and more words", "SOME_CODE"},
      {"Word: message", std::nullopt},
      {"CODE_ONLY:", "CODE_ONLY"},
      {"\u3000LEAD_CODE\u3000rest", "LEAD_CODE"},
      {"NOUNDERSCORE: x", std::nullopt},
      {"Mixed_Case: x", std::nullopt},
  };
  for (const auto& [text, code] : cases) EXPECT_EQ(extract_runtime_error_code(text), code) << text;
}

}  // namespace
}  // namespace ostrel::llm
