// The progress pack's inject settings through the real executable: a
// setting given under its older name reaches the step's request to the
// model, and a present primary name decides over it even when empty.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"

namespace ostrel::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The "progress_v1" object the chat request of a one-turn session sent, if any.
std::optional<json> progress_block_of_turn(std::map<std::string, std::string> env) {
  LlmDouble model;
  env["OSTREL_REGION_US_TESSMAR_DOMAIN"] = model.base_url();
  env["LLM_API_KEY"] = "test-key";
  env["LLM_CHAT_PROVIDER"] = "openai";
  env["LLM_CHAT_MODEL"] = "gpt-test";
  HeadlessApp app(HeadlessApp::Options{.extra_env = env});
  auto client = connect(app);
  const auto route = LlmRoute::openai_chat_completions;
  model.enqueue(route, model_says("Noted."));
  const BridgeAnswer started = client->call(
      "start_chat", {{"request", {{"request_id", "r-1"},
                                  {"session_id", "s-1"},
                                  {"messages", {{{"role", "user"}, {"content", "look at the notes"}}}}}}});
  EXPECT_TRUE(started.ok) << started.error;
  const auto done = client->wait_event("chat:done", 30s);
  EXPECT_TRUE(done) << "the turn ends";
  std::optional<json> found;
  for (const RecordedRequest& request : model.requests_to(route)) {
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("messages")) continue;
    for (const json& message : body["messages"]) {
      if (message.value("role", "") != "user" || !message["content"].is_string()) continue;
      const json content = json::parse(message["content"].get<std::string>(), nullptr, false);
      if (content.is_object() && content.value("mode", "") == "progress_v1") found = content;
    }
  }
  EXPECT_EQ(app.terminate(), 0);
  return found;
}

TEST(ProgressSettingsOverTheBridge, TheOlderRecoveryModeNameForcesTheRecoveryEmphasis) {
  const std::optional<json> quiet = progress_block_of_turn({});
  EXPECT_FALSE(quiet) << "a quiet first turn with the default modes sends no progress pack";

  const std::optional<json> forced = progress_block_of_turn({{"TOOL_LEDGER_INJECT_MODE", "On"}});
  ASSERT_TRUE(forced);
  EXPECT_EQ((*forced)["emphasis"], "tool_recovery");

  const std::optional<json> shadowed =
      progress_block_of_turn({{"TURN_TOOL_RECOVERY_INJECT_MODE", ""}, {"TOOL_LEDGER_INJECT_MODE", "always"}});
  EXPECT_FALSE(shadowed) << "the empty primary name decides: auto";
}

}  // namespace
}  // namespace ostrel::test
