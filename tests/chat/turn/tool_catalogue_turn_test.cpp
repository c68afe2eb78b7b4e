// The tool catalogue reaching the model: a chat turn against the loopback model
// service in each wire format offers the built-in tools that have a handler,
// the read-back tool installed with the program, a TOOL.md tool of the user's
// tools folder and the tools a test registers, sorted by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "chat/tool_calls/tool_catalogue.hpp"
#include "chat/tool_calls/builtin_tool_golden.hpp"
#include "chat/tool_calls/builtin_tool_handlers.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "support/text_files.hpp"
#include "turn_fixture.hpp"
#include "support/test_paths.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;
using llm::LlmProvider;

// The tools of a recorded request body, as the wire format lists them.
Json offered_tools(LlmProvider provider, const Json& body) {
  if (provider == LlmProvider::Gemini) return body["tools"][0]["functionDeclarations"];
  return body["tools"];
}

std::string tool_name(LlmProvider provider, const Json& tool) {
  return provider == LlmProvider::OpenAi ? tool["function"]["name"].get<std::string>() : tool["name"].get<std::string>();
}

class ToolCatalogueTurn : public test_support::TurnTest, public ::testing::WithParamInterface<LlmProvider> {
 protected:
  ToolCatalogueTurn() {
    use_provider(GetParam());
    *tool_handlers = builtin_tool_handlers(std::make_shared<tools::ExecRuntimeState>());
  }
  // The golden files hold the definitions of a start on a system with Python 3.12.
  runtime::ScopedManagedPythonVersion managed{"3.12"};
};

INSTANTIATE_TEST_SUITE_P(WireFormats, ToolCatalogueTurn,
                         ::testing::Values(LlmProvider::OpenAi, LlmProvider::Anthropic, LlmProvider::Gemini),
                         [](const auto& info) { return std::string(llm::provider_text(info.param)); });

TEST_P(ToolCatalogueTurn, TheModelIsOfferedTheMergedCatalogueSortedByName) {
  test::write_text(home.data_home() / "com.ostrel.desktop" / "tools" / "weather" / "TOOL.md",
                   "---\nname: weather\ndescription: Today's weather for a city\n"
                   "input_schema:\n  type: object\n  properties:\n    city: {type: string}\n  required: [city]\n---\n");
  ToolRegistration registered({{"lookup", "test tool lookup", Json{{"type", "object"}}}});
  answer("Sunny");
  auto result = run(request_saying("weather?"));
  ASSERT_TRUE(result) << result.error();

  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 1u);
  const Json tools = offered_tools(GetParam(), Json::parse(requests[0].body));
  std::vector<std::string> names;
  for (const auto& tool : tools) names.push_back(tool_name(GetParam(), tool));
  // Built-in tools without a handler (python, skills, ...) are not offered.
  EXPECT_EQ(names, (std::vector<std::string>{"ask", "exec", "files", "images", "lookup", "mcp", "office", "report", "runtime", "scheduler", "stat",
                                             "tool_result_read", "user", "weather", "web_fetch"}));

  if (GetParam() != LlmProvider::Anthropic) return;
  // This format sends each definition as it is: the built-ins equal their
  // golden files, and the TOOL.md tool carries its converted schema.
  for (Json tool : tools) {
    tool.erase("cache_control");
    const std::string name = tool["name"];
    if (name == "lookup") continue;
    if (name == "tool_result_read") {
      EXPECT_EQ(tool["input_schema"]["required"], Json::array({"artifact_ref"}));
      EXPECT_EQ(tool["input_schema"]["properties"].size(), 6u);
      continue;
    }
    if (name == "weather") {
      EXPECT_EQ(tool, Json::parse(R"({"name":"weather","description":"Today's weather for a city",
        "input_schema":{"type":"object","properties":{"city":{"type":"string"}},"required":["city"]}})"));
      continue;
    }
    const auto golden = test_support::builtin_tool_golden_files(name);
    ASSERT_EQ(golden.size(), 1u) << name;
    EXPECT_EQ(tool, Json::parse(test::read_text(golden.front()))) << name;
  }
}

}  // namespace
}  // namespace ostrel::chat
