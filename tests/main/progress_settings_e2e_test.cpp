// The progress pack through the real executable: the mission pack of a first
// turn, the inject settings (an older name reaches the step's request to the
// model, a present primary name decides over it even when empty), and the
// recovery of the previous request's tool calls on the next turn.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"

namespace ostrel::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The "progress_v1" object the chat request of a one-turn session sent, if any.
std::optional<json> progress_block_of_turn(std::map<std::string, std::string> env) {
  // Runs one turn in a fresh executable and looks through what the double recorded. env is a copy,
  // so the keys set below replace the caller's without touching its map. If several requests carry
  // a pack, the last one is returned; if none does, the result is empty.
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
  // EXPECT is used because the function returns a value; the ASSERT macros leave with a bare
  // return and fit void functions only.
  EXPECT_TRUE(started.ok) << started.error;
  const auto done = client->wait_event("chat:done", 30s);
  EXPECT_TRUE(done) << "the turn ends";
  std::optional<json> found;
  for (const RecordedRequest& request : model.requests_to(route)) {
    // With exceptions off, a body that isn't JSON parses to a discarded value, which is no object
    // and is skipped.
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("messages")) continue;
    for (const json& message : body["messages"]) {
      if (message.value("role", "") != "user" || !message["content"].is_string()) continue;
      // The pack travels as JSON text inside a user message. Ordinary text such as "look at the
      // notes" doesn't parse and is passed over.
      const json content = json::parse(message["content"].get<std::string>(), nullptr, false);
      if (content.is_object() && content.value("mode", "") == "progress_v1") found = content;
    }
  }
  EXPECT_EQ(app.terminate(), 0);
  return found;
}

// Every "progress_v1" object the model was sent, in order of the requests.
std::vector<json> progress_blocks(const LlmDouble& model) {
  // Reads what has been recorded up to now, so a call between two turns gives a count that marks
  // where the next turn's packs begin.
  std::vector<json> found;
  for (const RecordedRequest& request : model.requests_to(LlmRoute::openai_chat_completions)) {
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("messages")) continue;
    for (const json& message : body["messages"]) {
      if (message.value("role", "") != "user" || !message["content"].is_string()) continue;
      const json content = json::parse(message["content"].get<std::string>(), nullptr, false);
      if (content.is_object() && content.value("mode", "") == "progress_v1") found.push_back(content);
    }
  }
  return found;
}

TEST(ProgressSettingsOverTheBridge, AFirstTurnSendsItsMissionAndTheRecoveryModeNamesSetTheEmphasis) {
  const std::optional<json> quiet = progress_block_of_turn({});
  ASSERT_TRUE(quiet) << "the mission created for the first turn makes a pack";
  EXPECT_EQ((*quiet)["emphasis"], "task_continuity");
  EXPECT_EQ((*quiet)["mission"]["objective"], "look at the notes");
  EXPECT_EQ((*quiet)["mission"]["status"], "not_started");
  EXPECT_TRUE((*quiet)["mission"]["revision"].is_number_unsigned());
  // Compares the whole object, so a first turn must carry no request_id here, unlike the pack of a
  // later turn.
  EXPECT_EQ((*quiet)["recent_tool_recovery"], json::parse(R"({"entries":[]})"));
  EXPECT_EQ((*quiet)["task_breadcrumbs"], json::array());
  EXPECT_EQ((*quiet)["key_refs"], json::array());

  // The older name alone, its value written with a capital letter, is enough to turn the emphasis.
  const std::optional<json> forced = progress_block_of_turn({{"TOOL_LEDGER_INJECT_MODE", "On"}});
  ASSERT_TRUE(forced);
  EXPECT_EQ((*forced)["emphasis"], "tool_recovery");

  // Under the primary name, "always" gives tool_recovery in the next test, so task_continuity here
  // shows that the older name's value wasn't used.
  const std::optional<json> shadowed =
      progress_block_of_turn({{"TURN_TOOL_RECOVERY_INJECT_MODE", ""}, {"TOOL_LEDGER_INJECT_MODE", "always"}});
  ASSERT_TRUE(shadowed);
  EXPECT_EQ((*shadowed)["emphasis"], "task_continuity") << "the empty primary name decides: auto";
}

TEST(ProgressSettingsOverTheBridge, TheNextTurnRecoversThePreviousRequestsToolCalls) {
  LlmDouble model;
  HeadlessApp app(HeadlessApp::Options{.extra_env = {{"OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url()},
                                                     {"LLM_API_KEY", "test-key"},
                                                     {"LLM_CHAT_PROVIDER", "openai"},
                                                     {"LLM_CHAT_MODEL", "gpt-test"},
                                                     {"TURN_TOOL_RECOVERY_INJECT_MODE", "always"}}});
  auto client = connect(app);
  const auto route = LlmRoute::openai_chat_completions;
  // Only the turns' streamed steps are scripted; the mission's side requests find nothing.
  auto streamed = [](ScriptedResponse response) {
    response.for_streamed_request = true;
    return response;
  };
  const std::string args = json{{"action", "cat"}, {"path", "notes.md"}}.dump();
  const std::string other = json{{"action", "cat"}, {"path", "todo.md"}}.dump();
  // Indexes 0 and 1 put both calls in one answer, so they belong to the same step; that is why
  // both entries below start with step=1.
  model.enqueue(route, streamed(sse_response({openai_tool_call_frame(0, "call_a", "files", args),
                                              openai_tool_call_frame(1, "call_b", "files", other),
                                              openai_finish_frame("tool_calls"), sse_done()})));
  // Answers the request that follows the two tool calls; the text queued after it is left for the
  // second turn.
  model.enqueue(route, streamed(model_says("Both read.")));
  model.enqueue(route, streamed(model_says("Going on.")));

  const json first_turn = {{{"role", "user"}, {"content", "look at the notes"}}};
  BridgeAnswer started = client->call(
      "start_chat", {{"request", {{"request_id", "r-1"}, {"session_id", "s-1"}, {"messages", first_turn}}}});
  ASSERT_TRUE(started.ok) << started.error;
  ASSERT_TRUE(client->wait_event("chat:done", 30s));
  // The first turn asks the model more than once, so the number of its packs isn't assumed. If it
  // sent two, packs[2] is the first of the next turn.
  const std::size_t first_turn_packs = progress_blocks(model).size();

  // Repeats the conversation so far for the same session_id under a new request_id. The tool calls
  // are absent from it, so the recovery can't come from these messages.
  const json next_turn = {{{"role", "user"}, {"content", "look at the notes"}},
                          {{"role", "assistant"}, {"content", "Both read."}},
                          {{"role", "user"}, {"content", "go on"}}};
  started = client->call("start_chat",
                         {{"request", {{"request_id", "r-2"}, {"session_id", "s-1"}, {"messages", next_turn}}}});
  ASSERT_TRUE(started.ok) << started.error;
  ASSERT_TRUE(client->wait_event("chat:done", 30s));

  const std::vector<json> packs = progress_blocks(model);
  ASSERT_GT(packs.size(), first_turn_packs);
  const json& pack = packs[first_turn_packs];
  EXPECT_EQ(pack["emphasis"], "tool_recovery");
  EXPECT_EQ(pack["recent_tool_recovery"]["request_id"], "r-1") << pack.dump();
  const json& entries = pack["recent_tool_recovery"]["entries"];
  ASSERT_EQ(entries.size(), 2u) << pack.dump();
  // The space after the digit keeps step=10 from passing.
  for (const json& entry : entries) EXPECT_TRUE(entry.get<std::string>().starts_with("- step=1 ")) << entry;
  EXPECT_EQ(app.terminate(), 0);
}

}  // namespace
}  // namespace ostrel::test
