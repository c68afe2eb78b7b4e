// The system prompt a chat turn sends: its cache blocks as Anthropic system
// text blocks, the whole text as the OpenAI system message, and the minimal
// prompt once the conversation no longer fits the step's budget.
#include <gtest/gtest.h>

#include <sstream>

#include "chat/tool_calls/builtin_tool_handlers.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/session_access.hpp"
#include "support/text_files.hpp"
#include "turn_fixture.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;
using llm::LlmProvider;

class SystemPromptTurn : public test_support::TurnTest {
 protected:
  Json sent_body(std::size_t index = 0) {
    const auto requests = model_requests();
    EXPECT_GT(requests.size(), index);
    return requests.size() > index ? Json::parse(requests[index].body) : Json();
  }
  Json payload_dump_diagnostics() {
    const runtime::SessionState state = runtime::get_session_state(*manager.sessions, "s1").value();
    const std::string dumps = test::read_text(state.session_dir / "payload_dumps" / "index.jsonl");
    return Json::parse(dumps.substr(0, dumps.find('\n')))["turn_diagnostics"];
  }
};

std::size_t count_cache_marks(const Json& value) {
  std::size_t marks = 0;
  if (value.is_object()) {
    if (value.contains("cache_control")) ++marks;
    for (const auto& [key, member] : value.items()) marks += count_cache_marks(member);
  } else if (value.is_array()) {
    for (const Json& item : value) marks += count_cache_marks(item);
  }
  return marks;
}

TEST_F(SystemPromptTurn, AnthropicSystemCarriesTheThreeCacheBlocks) {
  use_provider(LlmProvider::Anthropic);
  answer("Hello there");
  auto result = run(request_saying("hi"));
  ASSERT_TRUE(result) << result.error();

  const Json body = sent_body();
  const Json& system = body["system"];
  ASSERT_EQ(system.size(), 3u) << system.dump(1).substr(0, 2000);
  const std::string stable = system[0]["text"].get<std::string>();
  const std::string dynamic = system[1]["text"].get<std::string>();
  const std::string runtime = system[2]["text"].get<std::string>();
  EXPECT_TRUE(stable.starts_with("You are Ostrel, a technical discovery partner")) << stable.substr(0, 200);
  EXPECT_TRUE(stable.ends_with("- Use tables only when they materially improve comparison or scannability."));
  // No skills tool this turn, so no skill shortlist either.
  EXPECT_TRUE(dynamic.starts_with("## DYNAMIC CAPABILITIES\n\nRegistered Tool Capabilities:\n")) << dynamic;
  EXPECT_TRUE(runtime.starts_with("## RUNTIME\n\nPython & Runtime:\n")) << runtime;
  EXPECT_TRUE(runtime.ends_with("Runtime mutation mode: approval_first\nActive MCP server count: 0")) << runtime;
  EXPECT_NE(runtime.find("\n## LANGUAGE DIRECTIVE\nThis system directive is authoritative for this turn. "
                         "Configured chat language: en."),
            std::string::npos)
      << runtime;
  EXPECT_EQ(system[0]["cache_control"], (Json{{"type", "ephemeral"}}));
  EXPECT_EQ(system[1]["cache_control"], (Json{{"type", "ephemeral"}}));
  EXPECT_FALSE(system[2].contains("cache_control"));
  // The tools' and the last message's marks make four, the provider's limit.
  EXPECT_EQ(count_cache_marks(body), 4u);
}

TEST_F(SystemPromptTurn, OpenAiSystemMessageHoldsTheWholePrompt) {
  use_provider(LlmProvider::OpenAi);
  answer("Hello there");
  auto result = run(request_saying("hi"));
  ASSERT_TRUE(result) << result.error();

  const Json body = sent_body();
  const Json& system = body["messages"][0];
  ASSERT_EQ(system["role"], "system");
  const std::string prompt = system["content"].get<std::string>();
  EXPECT_TRUE(prompt.starts_with(
      "You are Ostrel, a technical discovery partner for patents, papers, products, and technical evidence.\n"));
  EXPECT_TRUE(prompt.ends_with("\nActive MCP server count: 0")) << prompt.substr(prompt.size() - 300);
  EXPECT_NE(prompt.find("\n\n## TOOL ROUTING & NON-OBVIOUS CONTRACTS\n"), std::string::npos);
  EXPECT_EQ(prompt.find("## PROMPT MODE"), std::string::npos);
  EXPECT_EQ(count_cache_marks(body), 0u) << "this model takes no cache controls";
}

// The managed Python version the program chose at start, not a fixed one,
// in the office tool's definition and in the prompt's office line.
TEST_F(SystemPromptTurn, TheOfficeToolAndItsPromptLineNameTheManagedPythonOfThisStart) {
  runtime::ScopedManagedPythonVersion chosen{"3.11"};
  *tool_handlers = builtin_tool_handlers(std::make_shared<tools::ExecRuntimeState>());
  answer("Hello there");
  ASSERT_TRUE(run(request_saying("make me a slide deck")));

  const Json body = sent_body();
  std::string office;
  for (const Json& tool : body["tools"])
    if (tool["function"]["name"] == "office") office = tool["function"]["description"];
  EXPECT_NE(office.find("prepare managed Python 3.11 and packages"), std::string::npos) << office;
  EXPECT_EQ(office.find("3.12"), std::string::npos) << office;
  EXPECT_EQ(office.find("{managed_python_version}"), std::string::npos) << office;
  const std::string prompt = body["messages"][0]["content"];
  EXPECT_NE(prompt.find("for managed Python 3.11/packages"), std::string::npos);
}

TEST_F(SystemPromptTurn, AStepUnderContextPressureSendsTheMinimalPrompt) {
  use_provider(LlmProvider::OpenAi);
  answer("Done");
  // A later turn of a longer session whose earlier messages outgrow the step's budget.
  app::ChatRequest request;
  request.session_id = "s1";
  const std::string bulk(90000, 'x');
  request.messages = {{"user", "first " + bulk, {}},  {"assistant", "one " + bulk, {}},
                      {"user", "second " + bulk, {}}, {"assistant", "two " + bulk, {}},
                      {"user", "third " + bulk, {}},  {"assistant", "three", {}},
                      {"user", "and now?", {}}};
  auto result = run(request);
  ASSERT_TRUE(result) << result.error();

  const std::string prompt = sent_body()["messages"][0]["content"].get<std::string>();
  EXPECT_NE(prompt.find("\n\n## CORE OPERATING CONTRACTS\n"), std::string::npos);
  EXPECT_NE(prompt.find("\n\n## TOOL ROUTING INVARIANTS\n"), std::string::npos);
  EXPECT_NE(prompt.find("\n\n## PROMPT MODE\n\nMode: minimal."), std::string::npos);
  EXPECT_NE(prompt.find("\n- prompt_mode: minimal\n"), std::string::npos);
  EXPECT_EQ(prompt.find("## EXECUTION RULES"), std::string::npos);
  const Json prompt_budget = payload_dump_diagnostics()["context_budget"]["prompt"];
  EXPECT_EQ(prompt_budget["mode"], "minimal");
  EXPECT_EQ(prompt_budget["context_pressure"], "tight");
  EXPECT_EQ(prompt_budget["policy_reasons"], Json::array({"context_pressure_tight"}));
}

}  // namespace
}  // namespace ostrel::chat
