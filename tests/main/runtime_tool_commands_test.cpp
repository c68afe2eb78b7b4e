// The runtime tool as the application registers it, through the command
// table: the model calls it, the approval is answered with
// submit_approval_response, and a decline ends the turn with the
// declined-approval answer, nothing applied. The runtime manager's changing
// operations are a recording double.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>

#include "chat/managed_runtime/managed_runtime.hpp"
#include "command_harness.hpp"
#include "infra/config/rate_limit.hpp"
#include "support/llm_double.hpp"

namespace ostrel::test {
namespace {

using infra::Json;
using infra::OrderedJson;
using Answer = std::expected<Json, std::string>;

class RuntimeToolCommands : public ::testing::Test {
 protected:
  RuntimeToolCommands() {
    harness.home.set_env("OSTREL_TEST_TIME_SCALE", "0.02");
    harness.home.set_env("OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url());
    harness.home.set_env("LLM_API_KEY", "test-key");
    harness.home.set_env("LLM_CHAT_PROVIDER", "openai");
    harness.home.set_env("LLM_CHAT_MODEL", "gpt-test");
    infra::reset_rate_limit_state_for_tests();
    for (auto name : {"chat:approval_required", "chat:done"})
      harness.app.events.listen(name, [this, name = std::string(name)](const OrderedJson& payload) {
        std::lock_guard lock(mutex_);
        events_.emplace_back(name, payload);
      });
  }
  ~RuntimeToolCommands() override {
    EXPECT_TRUE(eventually([&] { return harness.value("get_running_requests").empty(); }));
  }

  static bool eventually(const std::function<bool()>& ready) {
    for (int i = 0; i < 5000 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return ready();
  }
  OrderedJson wait_for(const std::string& name) {
    OrderedJson found;
    EXPECT_TRUE(eventually([&] {
      std::lock_guard lock(mutex_);
      for (const auto& [event, payload] : events_)
        if (event == name) found = payload;
      return !found.is_null();
    })) << name;
    return found;
  }
  void model_calls_runtime(const Json& input) {
    model.enqueue(LlmRoute::openai_chat_completions,
                  sse_response({openai_tool_call_frame(0, "call_rt", "runtime", input.dump()),
                                openai_finish_frame("tool_calls"), sse_done()}));
  }
  void start(const std::string& text) {
    auto id = harness.call("start_chat", {{"request", {{"request_id", "r1"},
                                                      {"session_id", "s1"},
                                                      {"ui_language", "en"},
                                                      {"messages", {{{"role", "user"}, {"content", text}}}}}}});
    EXPECT_TRUE(id) << id.error();
  }

  CommandHarness harness;
  LlmDouble model;
  std::vector<std::string> applied;
  chat::managed_runtime::ScopedRuntimeOperations operations{{
      .plan_sync = [](chat::ChatApp&, const chat::managed_runtime::SyncRequest&) -> Answer {
        return Json{{"plan", "p"}};
      },
      .apply_sync = [this](chat::ChatApp&, const chat::managed_runtime::SyncRequest& sync) -> Answer {
        applied.insert(applied.end(), sync.dependencies.begin(), sync.dependencies.end());
        return Json{{"receipt", "r"}};
      },
      .workspace_sync_plan_requires_package_install = [](const Json&) -> std::expected<bool, std::string> {
        return true;
      },
  }};

  std::mutex mutex_;
  std::vector<std::pair<std::string, OrderedJson>> events_;
};

TEST_F(RuntimeToolCommands, ADeclinedSyncEndsTheTurnWithTheDeclinedAnswerAndAppliesNothing) {
  model_calls_runtime(Json{{"action", "apply_sync"}, {"dependencies", {"git+https://example.com/x.git"}}});
  start("install x from git");

  const auto asked = wait_for("chat:approval_required");
  EXPECT_EQ(asked["tool_name"], "runtime");
  EXPECT_EQ(asked["question"], "Allow Ostrel to sync 1 managed package(s) in the current session runtime?");
  EXPECT_EQ(harness.call("submit_approval_response", {{"requestId", "r1"},
                                                      {"toolCallId", "call_rt"},
                                                      {"approved", false},
                                                      {"rememberForSession", true}}),
            CommandResult(IpcJson(nullptr)));
  const auto done = wait_for("chat:done");
  EXPECT_TRUE(done["content"].get<std::string>().starts_with("Cancelled the apply_sync operation")) << done.dump();
  EXPECT_TRUE(applied.empty());
  // The model was not asked again after the decline.
  EXPECT_EQ(model.requests_to(LlmRoute::openai_chat_completions).size(), 1u);
}

TEST_F(RuntimeToolCommands, TheStatusActionAnswersTheModelWithoutAsking) {
  model_calls_runtime(Json{{"action", "status"}});
  model.enqueue(LlmRoute::openai_chat_completions,
                sse_response({openai_text_frame("Runtime checked."), openai_finish_frame("stop"), sse_done()}));
  start("check the runtime");
  EXPECT_EQ(wait_for("chat:done")["content"], "Runtime checked.");
  const auto second = model.requests_to(LlmRoute::openai_chat_completions).at(1).body;
  // The status reaches the model as the receipt of a successful call.
  EXPECT_NE(second.find(R"(\"tool_call_id\":\"call_rt\")"), std::string::npos) << second;
  EXPECT_NE(second.find(R"(\"status\":\"ok\")"), std::string::npos) << second;
  std::lock_guard lock(mutex_);
  for (const auto& [event, payload] : events_) EXPECT_NE(event, "chat:approval_required");
}

}  // namespace
}  // namespace ostrel::test
