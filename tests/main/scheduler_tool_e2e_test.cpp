// End-to-end over the bridge: under "Ask each time" the model's scheduler
// call is put to the person before anything is stored; a decline stores
// nothing and arms no timer, a grant stores the task and arms it, and
// auto_review stores it without asking.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using infra::OrderedJson;
using nlohmann::json;
using namespace std::chrono_literals;

// Each test queues the model's answers, starts a chat over the bridge and then checks both the
// events and the files under the app's home. The app is one process for the whole test, so tasks
// stored by one chat are still there for the next.
class SchedulerToolOverTheBridge : public ::testing::Test {
 protected:
  // The app is started in the body because its environment needs the address of the model double,
  // a member that is already built by then. The token goes out before any command is sent.
  SchedulerToolOverTheBridge() {
    app = std::make_unique<HeadlessApp>(HeadlessApp::Options{
        .extra_env = {
            {"OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url()},
            {"LLM_API_KEY", "test-key"},
            {"LLM_CHAT_PROVIDER", "openai"},
            {"LLM_CHAT_MODEL", "gpt-test"},
            {"OSTREL_SYSTEMCTL", (source_dir() / "tests/chat/scheduler/fake_systemctl.sh").string()},
        }});
    client = std::make_unique<BridgeClient>(app->port());
    client->send_token(app->token());
  }
  // This body runs before any member is destroyed, so an answer the double is still holding back
  // is let go while the app and the client exist.
  ~SchedulerToolOverTheBridge() override { model.release_stalls(); }

  fs::path tasks_file() const { return app->home() / ".local/share/com.ostrel.desktop/scheduler/tasks.json"; }
  fs::path timer_file() const { return app->home() / ".config/systemd/user/com.ostrel.desktop.scheduler.timer"; }
  std::string tasks_text() const { return fs::exists(tasks_file()) ? read_text(tasks_file()) : "<none>"; }

  // Queues one model turn made of a single tool call. It must be queued before start(), and
  // answer() has to name the same call_id.
  void model_schedules(const std::string& call_id) {
    const json arguments{{"action", "create_one_time"},
                         {"prompt", "sum up the new filings"},
                         {"trigger_mode", "after_minutes"},
                         {"after_minutes", 30}};
    auto response = sse_response({openai_tool_call_frame(0, call_id, "scheduler", arguments.dump()),
                                  openai_finish_frame("tool_calls"), sse_done()});
    response.for_streamed_request = true;
    model.enqueue(route, std::move(response));
  }
  void model_says(const std::string& text) {
    // The test:: prefix is needed: the plain name would find this member, which returns nothing.
    auto response = test::model_says(text);
    response.for_streamed_request = true;
    model.enqueue(route, std::move(response));
  }
  void start(const std::string& request_id, const std::string& mode) {
    // The session id is derived from the request id, so "r-deny" runs in session "s-r-deny" and no
    // two rounds share a conversation.
    const json request{{"request", {{"request_id", request_id},
                                    {"session_id", "s-" + request_id},
                                    {"permission_mode", mode},
                                    {"messages", {{{"role", "user"}, {"content", "later please"}}}}}}};
    auto started = client->call("start_chat", request);
    // A failed ASSERT leaves only this helper; the test body goes on after it.
    ASSERT_TRUE(started.ok) << started.error;
  }
  std::string done(const std::string& request_id) {
    // Endings of other requests are dropped. Each wait gets a new 30 s, and the first one that
    // runs out ends the loop.
    for (auto event = client->wait_event("chat:done", 30s); event; event = client->wait_event("chat:done", 30s))
      if (event->payload["request_id"] == request_id) return event->payload["content"].get<std::string>();
    return "<no ending>";
  }
  void answer(const std::string& request_id, const std::string& call_id, bool approved) {
    auto answered = client->call("submit_approval_response", {{"requestId", request_id},
                                                              {"toolCallId", call_id},
                                                              {"approved", approved},
                                                              {"rememberForSession", false}});
    ASSERT_TRUE(answered.ok) << answered.error;
  }

  const LlmRoute route = LlmRoute::openai_chat_completions;
  // Declared before the app and the client, so it is destroyed after them and the app never
  // outlives the model address it was given.
  LlmDouble model;
  std::unique_ptr<HeadlessApp> app;
  std::unique_ptr<BridgeClient> client;
};

// The three rounds share one task file, so their order matters: the declined round expects no file
// at all, the granted one a single task, the auto_review one two.
TEST_F(SchedulerToolOverTheBridge, AskedFirstThenDeclinedGrantedOrStoredUnderAutoReview) {
  model_schedules("call_d");
  start("r-deny", "default_permissions");
  auto asked = client->wait_event("chat:approval_required", 30s);
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->payload["tool_name"], "scheduler");
  EXPECT_TRUE(asked->payload["question"].get<std::string>().starts_with(
      "Allow Ostrel to schedule a task that runs unattended at "));
  EXPECT_EQ(asked->payload["proposal"]["prompt"], "sum up the new filings");
  EXPECT_EQ(tasks_text(), "<none>");  // nothing stored while the question is open
  answer("r-deny", "call_d", false);
  // No text answer was queued for this round, so only the arrival of an ending is checked, not its
  // content.
  EXPECT_NE(done("r-deny"), "<no ending>");
  EXPECT_EQ(tasks_text(), "<none>");
  EXPECT_FALSE(fs::exists(timer_file()));

  model_schedules("call_g");
  model_says("Scheduled.");
  start("r-grant", "default_permissions");
  ASSERT_TRUE(client->wait_event("chat:approval_required", 30s));
  answer("r-grant", "call_g", true);
  // "Scheduled." is the second queued answer, used once the tool call has been dealt with, so the
  // task file can be read after it.
  EXPECT_EQ(done("r-grant"), "Scheduled.");
  const auto stored = OrderedJson::parse(tasks_text());
  ASSERT_EQ(stored["tasks"].size(), 1u);
  EXPECT_EQ(stored["tasks"][0]["created_via"], "chat_tool");
  EXPECT_TRUE(fs::exists(timer_file()));

  model_schedules("call_a");
  model_says("Scheduled again.");
  start("r-auto", "auto_review");
  EXPECT_EQ(done("r-auto"), "Scheduled again.");
  // The run has already ended here, so a short wait is enough to show that no question was put.
  EXPECT_FALSE(client->wait_event("chat:approval_required", 200ms));
  // One task from the grant and one from this round; the declined call added none.
  EXPECT_EQ(OrderedJson::parse(tasks_text())["tasks"].size(), 2u);
}

}  // namespace
}  // namespace ostrel::test
