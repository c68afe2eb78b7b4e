#pragma once
// What the turn setup tests share: a debug-logged home, the loopback model
// service behind the memory, chat and embedding roles (OpenAI-compatible),
// a session and helpers to run the turn setup and read the log's events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/chat_request.hpp"
#include "chat/turn_setup/turn_setup.hpp"
#include "infra/text/json.hpp"
#include "llm/diagnostics/log_fixture.hpp"
#include "support/llm_double.hpp"

namespace ostrel::chat::test_support {

inline std::string openai_answer(const std::string& text) {
  return infra::Json{{"choices", {{{"message", {{"role", "assistant"}, {"content", text}}}}}}}.dump();
}

class TurnSetupTest : public ::testing::Test {
 protected:
  TurnSetupTest() {
    // The router's six seconds become 1.2: room for a loaded machine, short for the time-out test.
    home.set_env("OSTREL_TEST_TIME_SCALE", "0.2");
    const std::string base = llm.base_url() + "/v1";
    service.memory = {"router-m", "sk-test", base, true, llm::LlmProvider::OpenAi};
    service.chat = service.memory;
    service.embedding = {"embed-m", "sk-test", base, true, llm::LlmProvider::OpenAi};
    session.id = "s1";
    session.session_dir = home.path() / "sessions" / "s1";
  }

  ChatTurnSetup prepare(const std::vector<app::ChatMessageInput>& messages) {
    return prepare_chat_turn_setup({.session = session,
                                    .messages = messages,
                                    .session_id = "s1",
                                    .request_id = "r1",
                                    .tools = tools,
                                    .service = service,
                                    .reply_language = "en",
                                    .mcp_servers = &servers,
                                    .skills = nullptr});
  }

  void router_answers(const infra::Json& decision) {
    llm.enqueue(test::LlmRoute::openai_chat_completions, test::json_response(openai_answer(decision.dump())));
  }

  // The fields of the log's structured events with this name, in order.
  std::vector<infra::Json> events_named(std::string_view name) const {
    std::vector<infra::Json> found;
    const std::string log = logged.log();
    std::size_t start = 0;
    while (start < log.size()) {
      std::size_t end = log.find('\n', start);
      if (end == std::string::npos) end = log.size();
      const std::string_view line(log.data() + start, end - start);
      if (auto brace = line.find('{'); brace != std::string_view::npos) {
        if (auto json = infra::json_parse(line.substr(brace)); json && json->value("event", "") == name)
          found.push_back((*json)["fields"]);
      }
      start = end + 1;
    }
    return found;
  }

  test::LoggedHome logged{"debug"};
  test::TempHome& home = logged.home;
  test::LlmDouble llm;
  llm::LlmService service;
  runtime::SessionState session;
  std::vector<mcp::McpServerInfo> servers;
  std::vector<llm::ToolDefinition> tools;
};

inline app::ChatMessageInput user(std::string text) { return {"user", std::move(text), {}}; }
inline app::ChatMessageInput assistant(std::string text) { return {"assistant", std::move(text), {}}; }

}  // namespace ostrel::chat::test_support
