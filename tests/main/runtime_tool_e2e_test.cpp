// The runtime tool as a chat turn reaches it, against a package index that
// drips its answer a byte at a time (so uv's own read time-out never fires):
// a stopped chat ends its uv child, and a plan left alone ends at its time
// bound with an error that names the bound and the index. The packaged uv
// (the real one) runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "command_harness.hpp"
#include "infra/config/rate_limit.hpp"
#include "runtime/runtime_janitor/runtime_janitor.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/runtime_manager/uv_command.hpp"
#include "support/llm_double.hpp"
#include "support/loopback_server.hpp"
#include "support/process_groups.hpp"
#include "support/test_paths.hpp"

namespace ostrel::test {
namespace {

using infra::Json;
using infra::OrderedJson;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The uv children of this process that are resolving ("uv pip compile ...").
std::vector<pid_t> resolving_uv_children() {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name.front()))) continue;
    const pid_t pid = std::stoi(name);
    const std::string stat_text = process_text(pid, "stat");
    const auto close = stat_text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat_text.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
    if (parent != ::getpid() || state == 'Z') continue;
    const std::string arguments = process_text(pid, "cmdline");
    if (arguments.find("/uv") != std::string::npos && arguments.find(std::string("compile\0", 8)) != std::string::npos)
      found.push_back(pid);
  }
  return found;
}

class RuntimeToolE2e : public ::testing::Test {
 protected:
  explicit RuntimeToolE2e(const char* time_scale = "0.02") {
    harness.home.set_env("OSTREL_TEST_TIME_SCALE", time_scale);
    harness.home.set_env("OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url());
    harness.home.set_env("LLM_API_KEY", "test-key");
    harness.home.set_env("LLM_CHAT_PROVIDER", "openai");
    harness.home.set_env("LLM_CHAT_MODEL", "gpt-test");
    harness.home.set_env("OSTREL_RESOURCE_DIR", (build_dir() / "resources").string());
    harness.home.set_env("OSTREL_DEV_SOURCE_DIR", "");
    harness.home.set_env("OSTREL_PIP_INDEX_URL", index.base_url() + "/simple");
    // The project's page: its head at once, then one byte every two seconds.
    index.reply_chunks("GET", "/simple/drip-pkg/", std::vector<std::string>(600, " "), 2s, "text/html");
    infra::reset_rate_limit_state_for_tests();
    for (auto name : {"chat:done", "chat:error"})
      harness.app.events.listen(name, [this, name = std::string(name)](const OrderedJson& payload) {
        std::lock_guard lock(mutex_);
        events_.emplace_back(name, payload);
      });
  }
  ~RuntimeToolE2e() override {
    EXPECT_TRUE(eventually([&] { return harness.value("get_running_requests").empty(); }));
    // A stopped turn gives its tool call up at once; the call's thread lets
    // go of its runtime operation once its uv child is reaped.
    EXPECT_TRUE(eventually([] { return runtime::ACTIVE_RUNTIME_ACTIVITY_COUNT.load() == 0; }));
    EXPECT_TRUE(eventually([] { return !runtime::JANITOR_RUNNING.load(); }));
  }
  void SetUp() override {
    if (!fs::exists("/usr/bin/python" + version)) GTEST_SKIP() << "needs the system's python" << version;
  }
  // Hang guards, far beyond what any step takes: waits are for states.
  static bool eventually(const std::function<bool()>& ready, std::chrono::seconds limit = 120s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  std::optional<OrderedJson> ending() {
    std::optional<OrderedJson> found;
    eventually([&] {
      std::lock_guard lock(mutex_);
      for (const auto& [event, payload] : events_)
        if (event == "chat:done" || event == "chat:error") found = payload;
      return found.has_value();
    });
    return found;
  }
  static ScriptedResponse for_turn(ScriptedResponse response) {
    response.for_streamed_request = true;
    return response;
  }
  void model_calls(const std::string& tool, const Json& input, const std::string& id) {
    model.enqueue(LlmRoute::openai_chat_completions,
                  for_turn(sse_response({openai_tool_call_frame(0, id, tool, input.dump()),
                                         openai_finish_frame("tool_calls"), sse_done()})));
  }
  void model_says(const std::string& text) {
    model.enqueue(LlmRoute::openai_chat_completions,
                  for_turn(sse_response({openai_text_frame(text), openai_finish_frame("stop"), sse_done()})));
  }
  void start(const std::string& request, const std::string& text) {
    auto id = harness.call("start_chat", {{"request", {{"request_id", request},
                                                       {"session_id", "s1"},
                                                       {"ui_language", "en"},
                                                       {"permission_mode", "default_permissions"},
                                                       {"messages", {{{"role", "user"}, {"content", text}}}}}}});
    EXPECT_TRUE(id) << id.error();
  }
  // What the model was handed for a call.
  std::string tool_message(const std::string& call_id) {
    for (const auto& request : model.requests_to(LlmRoute::openai_chat_completions)) {
      const Json body = Json::parse(request.body);
      for (const Json& message : body["messages"])
        if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == call_id)
          return message["content"].get<std::string>();
    }
    return "<none>";
  }

  CommandHarness harness;
  LlmDouble model;
  LoopbackServer index;
  std::string version = runtime::select_managed_python_version().python_version;
  runtime::ScopedManagedPythonVersion managed{version};
  std::mutex mutex_;
  std::vector<std::pair<std::string, OrderedJson>> events_;
};

// Stopped while the index drips: the turn ends as a stop and
// its uv child with it (with everything in its group), where it used to run
// on for as long as the index kept dripping. The bound here is far away.
class RuntimeToolStopE2e : public RuntimeToolE2e {
 protected:
  RuntimeToolStopE2e() : RuntimeToolE2e("1") {}
};

TEST_F(RuntimeToolStopE2e, StopEndsTheUvChildOfAPlanAgainstADrippingIndex) {
  model_calls("runtime", Json{{"action", "plan_sync"}, {"dependencies", {"drip-pkg"}}}, "call_plan");
  start("r1", "plan it");
  ASSERT_TRUE(eventually([] { return !resolving_uv_children().empty(); })) << "uv never started resolving";
  ASSERT_TRUE(index.wait_for_requests(1, 60s));
  const std::vector<pid_t> children = resolving_uv_children();
  ASSERT_EQ(children.size(), 1u);
  ASSERT_TRUE(harness.call("stop_chat", {{"requestId", "r1"}}));
  const auto ended = ending();
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended).value("content", ""), "[Stopped by user]") << ended->dump();
  // The child leads its group: nothing of it is left.
  EXPECT_TRUE(group_ends(children.front()));
  EXPECT_TRUE(resolving_uv_children().empty());
}

// Left alone, the plan ends at its bound (shortened here through the test
// time scale) and the model is told the bound and the index.
TEST_F(RuntimeToolE2e, APlanAgainstADrippingIndexEndsAtItsBoundNamingTheIndex) {
  model_calls("runtime", Json{{"action", "plan_sync"}, {"dependencies", {"drip-pkg"}}}, "call_plan");
  model_says("The index is too slow.");
  start("r1", "plan it");
  const auto ended = ending();
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended).value("content", ""), "The index is too slow.") << ended->dump();
  const std::string told = tool_message("call_plan");
  const auto bound = std::chrono::ceil<std::chrono::seconds>(runtime::uv_resolution_time_limit()).count();
  EXPECT_NE(told.find("RUNTIME_PLAN_TIMED_OUT: resolving the packages against the package index " +
                      index.base_url() + "/simple did not finish within " + std::to_string(bound) + " seconds"),
            std::string::npos)
      << told;
  EXPECT_TRUE(resolving_uv_children().empty());
}

}  // namespace
}  // namespace ostrel::test
