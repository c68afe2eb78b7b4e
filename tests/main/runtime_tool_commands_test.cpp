// The runtime tool as the application registers it, through the command
// table: the model plans, applies and rebuilds the session runtime, run by the
// packaged uv against a loopback package index, and a refused source
// reaches the model as the tool's error with nothing asked or applied.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>

#include "command_harness.hpp"
#include "infra/config/rate_limit.hpp"
#include "infra/process/process.hpp"
#include "runtime/runtime_janitor/runtime_janitor.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/runtime_manager/workspace_runtime.hpp"
#include "support/llm_double.hpp"
#include "support/package_index_double.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

using infra::Json;
using infra::OrderedJson;
using Answer = std::expected<Json, std::string>;

// Fixture that runs the application's commands in this process, with a scripted model and a
// loopback package index in place of the real ones. The constructor points the environment at both
// and records two chat events, a test queues the model's answers and starts one chat, and the
// destructor waits until nothing is running. That wait has to come first: the listeners write to
// mutex_ and events_, which are destroyed before the harness.
class RuntimeToolCommands : public ::testing::Test {
 protected:
  RuntimeToolCommands() {
    // Shortens the application's own scaled delays. The limit in eventually() reads the clock
    // directly and stays at 120 real seconds.
    harness.home.set_env("OSTREL_TEST_TIME_SCALE", "0.02");
    harness.home.set_env("OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url());
    harness.home.set_env("LLM_API_KEY", "test-key");
    harness.home.set_env("LLM_CHAT_PROVIDER", "openai");
    harness.home.set_env("LLM_CHAT_MODEL", "gpt-test");
    harness.home.set_env("OSTREL_RESOURCE_DIR", (build_dir() / "resources").string());
    harness.home.set_env("OSTREL_DEV_SOURCE_DIR", "");
    harness.home.set_env("OSTREL_PIP_INDEX_URL", index.index_url());
    index.add({.name = "tiny_pkg", .version = "1.2", .module = "tiny_pkg", .source = "VALUE = 'tiny'\n"});
    infra::reset_rate_limit_state_for_tests();
    for (auto name : {"chat:approval_required", "chat:done"})
      harness.app.events.listen(name, [this, name = std::string(name)](const OrderedJson& payload) {
        // A chat may emit from another thread while the test thread polls events_, so both sides
        // take the lock.
        std::lock_guard lock(mutex_);
        events_.emplace_back(name, payload);
      });
  }
  ~RuntimeToolCommands() override {
    // Order matters: a running request may still hold a runtime operation, so the count below is
    // read without polling only after the requests are gone.
    EXPECT_TRUE(eventually([&] { return harness.value("get_running_requests").empty(); }));
    EXPECT_EQ(runtime::ACTIVE_RUNTIME_ACTIVITY_COUNT.load(), 0u);
    EXPECT_TRUE(eventually([] { return !runtime::JANITOR_RUNNING.load(); }));
  }

  // Generous: a runtime sync builds a real virtual environment, which is slow on a loaded machine.
  static bool eventually(const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!ready() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Asked once more after the loop, so a state reached during the last sleep still counts. On
    // success ready therefore runs at least twice and must be repeatable.
    return ready();
  }
  // Returns the newest payload recorded under the name, or null after a failed wait. The lock is
  // taken anew for each poll, so the listener can add events in between.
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
  // Queues one model answer that calls the runtime tool. Answers are used in the order queued, so
  // a test queues all of them before start().
  void model_calls_runtime(const Json& input, const std::string& id = "call_rt") {
    model.enqueue(LlmRoute::openai_chat_completions,
                  sse_response({openai_tool_call_frame(0, id, "runtime", input.dump()),
                                openai_finish_frame("tool_calls"), sse_done()}));
  }
  // The ids are fixed, so a test starts one chat; the session id s1 is also the folder name under
  // sessions that the first test opens.
  void start(const std::string& text) {
    auto id = harness.call("start_chat", {{"request", {{"request_id", "r1"},
                                                      {"session_id", "s1"},
                                                      {"ui_language", "en"},
                                                      {"messages", {{{"role", "user"}, {"content", text}}}}}}});
    EXPECT_TRUE(id) << id.error();
  }

  // The content the model was handed for a tool call.
  std::string tool_message(std::size_t request, const std::string& call_id) {
    // The index counts from 0, and at() throws if the model was asked fewer times. Request 0 goes
    // out before any tool has run, so the first call's result is found from request 1 on.
    const Json body = Json::parse(model.requests_to(LlmRoute::openai_chat_completions).at(request).body);
    for (const Json& message : body["messages"])
      if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == call_id)
        return message["content"].get<std::string>();
    return "<none>";
  }

  CommandHarness harness;
  LlmDouble model;
  PackageIndexDouble index;
  // Must stay above managed, which is initialised from it: members are built in declaration order.
  std::string version = runtime::select_managed_python_version().python_version;
  runtime::ScopedManagedPythonVersion managed{version};

  std::mutex mutex_;
  std::vector<std::pair<std::string, OrderedJson>> events_;
};

TEST_F(RuntimeToolCommands, TheModelPlansAppliesAndRebuildsTheSessionRuntime) {
  if (!std::filesystem::exists("/usr/bin/python" + version)) GTEST_SKIP() << "needs the system's python" << version;
  // The index holds tiny_pkg 1.2, so Tiny_Pkg>=1 matches only if names are compared without regard
  // to case.
  model_calls_runtime(Json{{"action", "plan_sync"}, {"dependencies", {"Tiny_Pkg>=1"}}}, "call_plan");
  model_calls_runtime(Json{{"action", "apply_sync"}, {"dependencies", {"tiny_pkg"}}}, "call_apply");
  // Sits between two accepted calls, so the rebuild also shows that a refusal does not end the
  // turn.
  model_calls_runtime(Json{{"action", "apply_sync"}, {"dependencies", {"git+https://example.com/x.git"}}}, "call_git");
  model_calls_runtime(Json{{"action", "rebuild"}}, "call_rebuild");
  model.enqueue(LlmRoute::openai_chat_completions,
                sse_response({openai_text_frame("Runtime synced."), openai_finish_frame("stop"), sse_done()}));
  start("install tiny_pkg");
  EXPECT_EQ(wait_for("chat:done")["content"], "Runtime synced.");

  // Successful calls reach the model as receipts, the refusal as its text.
  for (const auto& [request, id] : std::vector<std::pair<std::size_t, std::string>>{
           {1, "call_plan"}, {2, "call_apply"}, {4, "call_rebuild"}})
    EXPECT_NE(tool_message(request, id).find(R"("status":"ok")"), std::string::npos) << tool_message(request, id);
  // Four calls and a closing text make five requests, 0 to 4. The refused call is the third, so
  // its result first appears in request 3.
  EXPECT_NE(tool_message(3, "call_git").find("RUNTIME_DEPENDENCY_REQUIRES_APPROVAL"), std::string::npos)
      << tool_message(3, "call_git");
  {
    std::lock_guard lock(mutex_);
    for (const auto& [event, payload] : events_) EXPECT_NE(event, "chat:approval_required");
  }

  // The session's record points at an interpreter that imports the package.
  const auto paths = runtime::workspace_runtime_paths(harness.home.user_data_root() / "sessions" / "s1");
  ASSERT_TRUE(paths) << paths.error();
  const Json active = Json::parse(read_text(paths->active_path));
  // Json{"tiny-pkg"} is an array of one string. The name is recorded with a hyphen although it was
  // requested with an underscore, and the refused git source has left no entry.
  EXPECT_EQ(active["synced_dependencies"], (Json{"tiny-pkg"}));
  // Runs the recorded interpreter directly, so the import succeeds only if the package is really
  // installed there; print adds the newline expected below.
  auto ran = infra::run_process({.program = active["python_path"].get<std::string>(),
                                 .arguments = {"-c", "import tiny_pkg; print(tiny_pkg.VALUE)"}});
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->stdout_text, "tiny\n");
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
  // This searches the raw request body, where the receipt is JSON text inside a JSON string, so
  // its quotes carry backslashes. tool_message() parses the body first, which is why the other
  // test looks for plain quotes.
  EXPECT_NE(second.find(R"(\"status\":\"ok\")"), std::string::npos) << second;
  std::lock_guard lock(mutex_);
  for (const auto& [event, payload] : events_) EXPECT_NE(event, "chat:approval_required");
}

}  // namespace
}  // namespace ostrel::test
