// End-to-end over the bridge: the model asks to run a command that changes
// the session folder; the person declines it (nothing runs), grants it and
// asks to remember it (it runs), and the same command later runs without
// asking, the remembered approval reported as the source.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using infra::OrderedJson;
using nlohmann::json;
using namespace std::chrono_literals;

class ExecApprovalOverTheBridge : public ::testing::Test {
 protected:
  ExecApprovalOverTheBridge() {
    app = std::make_unique<HeadlessApp>(HeadlessApp::Options{.extra_env = {
                                                                 {"OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url()},
                                                                 {"LLM_API_KEY", "test-key"},
                                                                 {"LLM_CHAT_PROVIDER", "openai"},
                                                                 {"LLM_CHAT_MODEL", "gpt-test"},
                                                             }});
    client = std::make_unique<BridgeClient>(app->port());
    client->send_token(app->token());
  }
  ~ExecApprovalOverTheBridge() override { model.release_stalls(); }

  // The turn's answers are kept for its streamed requests, the router's for
  // the router: the mission progress update after each answer asks the same
  // route at a time of its own.
  void model_runs(const std::string& call_id, const std::string& file) { model_runs(call_id, "touch", {file}); }
  void model_runs(const std::string& call_id, const std::string& command, const std::vector<std::string>& args) {
    auto response = sse_response({openai_tool_call_frame(
                                      0, call_id, "exec",
                                      json{{"action", "run"}, {"command", command}, {"args", args}}.dump()),
                                  openai_finish_frame("tool_calls"), sse_done()});
    response.for_streamed_request = true;
    model.enqueue(route, std::move(response));
  }
  // A later message of the session is first classified against the session's
  // mission by a plain completion.
  void router_says_continue() {
    const json message{{"relation", "continue"}, {"reason", "same task"}};
    auto response = json_response(json{{"choices", {{{"index", 0},
                                                     {"message", {{"role", "assistant"}, {"content", message.dump()}}},
                                                     {"finish_reason", "stop"}}}}}
                                      .dump());
    response.for_body_containing = "You are mission_router";
    model.enqueue(route, std::move(response));
  }
  void model_says(const std::string& text) {
    auto response = test::model_says(text);
    response.for_streamed_request = true;
    model.enqueue(route, std::move(response));
  }
  // The previous request may still be leaving the session just after its
  // "chat:done": like the interface, start again when the session is busy.
  void start(const std::string& request_id, const std::string& session_id = "s-exec",
             const std::string& mode = "default_permissions") {
    const json request{{"request", {{"request_id", request_id},
                                    {"session_id", session_id},
                                    {"permission_mode", mode},
                                    {"messages", {{{"role", "user"}, {"content", "touch"}}}}}}};
    auto started = client->call("start_chat", request);
    for (int i = 0; i < 200 && !started.ok && started.error == "E_SESSION_BUSY"; ++i) {
      std::this_thread::sleep_for(50ms);
      started = client->call("start_chat", request);
    }
    ASSERT_TRUE(started.ok) << started.error;
  }
  std::optional<OrderedJson> next(const std::string& name, std::chrono::milliseconds timeout = 30s) {
    auto event = client->wait_event(name, timeout);
    if (!event) return std::nullopt;
    return event->payload;
  }
  // The request's "chat:done" content, passing over its other events.
  std::string done(const std::string& request_id) {
    for (auto event = next("chat:done"); event; event = next("chat:done"))
      if ((*event)["request_id"] == request_id) return (*event)["content"].get<std::string>();
    return "<no ending>";
  }
  void answer(const std::string& request_id, const std::string& call_id, bool approved, bool remember) {
    auto answered = client->call("submit_approval_response", {{"requestId", request_id},
                                                              {"toolCallId", call_id + "::exec::run"},
                                                              {"approved", approved},
                                                              {"rememberForSession", remember}});
    ASSERT_TRUE(answered.ok) << answered.error;
  }
  // Where the approval of that call came from, read from its resolution item.
  std::optional<std::string> resolution_source(const std::string& call_id) {
    for (auto event = next("chat:progress", 500ms); event; event = next("chat:progress", 500ms)) {
      const auto& item = (*event)["progress"];
      if (item.value("type", "") == "approval_resolved" &&
          item.value("toolCallId", "") == "approval::" + call_id + "::exec::run")
        return item["result"].value("approval_source", std::string("<asked>"));
    }
    return std::nullopt;
  }
  bool made(const std::string& file) {
    for (const auto& entry : fs::recursive_directory_iterator(app->home()))
      if (entry.path().filename() == file) return true;
    return false;
  }

  const LlmRoute route = LlmRoute::openai_chat_completions;
  LlmDouble model;
  std::unique_ptr<HeadlessApp> app;
  std::unique_ptr<BridgeClient> client;
};

TEST_F(ExecApprovalOverTheBridge, DeclinedGrantedAndRemembered) {
  model_runs("call_d", "declined.txt");
  start("r-deny");
  auto asked = next("chat:approval_required");
  ASSERT_TRUE(asked);
  EXPECT_EQ((*asked)["tool_name"], "exec");
  EXPECT_EQ((*asked)["tool_call_id"], "call_d::exec::run");
  EXPECT_TRUE((*asked)["proposal"]["summary"].get<std::string>().find("touch declined.txt") != std::string::npos);
  ASSERT_TRUE((*asked).contains("remember_option"));
  answer("r-deny", "call_d", false, false);
  const auto declined = done("r-deny");
  EXPECT_NE(declined, "<no ending>");
  // The model is not asked again after the decline.
  EXPECT_EQ(model.requests_to(route).size(), 1u) << declined;
  EXPECT_FALSE(made("declined.txt"));

  router_says_continue();
  model_runs("call_g", "granted.txt");
  model_says("Made it.");
  start("r-grant");
  ASSERT_TRUE(next("chat:approval_required"));
  answer("r-grant", "call_g", true, true);
  EXPECT_EQ(done("r-grant"), "Made it.");
  EXPECT_TRUE(made("granted.txt"));

  router_says_continue();
  model_runs("call_m", "granted.txt");
  model_says("Made it again.");
  start("r-remembered");
  EXPECT_EQ(done("r-remembered"), "Made it again.");
  EXPECT_FALSE(next("chat:approval_required", 200ms));
  EXPECT_EQ(resolution_source("call_m"), "session_memory");
}

// A table of runs in the auto_review mode, one after the other in one
// session: the review reaches no verdict, so each run is put to the person,
// who declines it, and every turn ends.
TEST_F(ExecApprovalOverTheBridge, EveryRowOfAnAutoReviewTableIsAskedAndEnds) {
  for (int row = 1; row <= 12; ++row) {
    const auto n = std::to_string(row);
    if (row > 1) router_says_continue();
    model_runs("call_" + n, "row" + n + ".txt");
    start("r-" + n, "s-table", "auto_review");
    auto asked = next("chat:approval_required");
    ASSERT_TRUE(asked) << "row " << n;
    EXPECT_EQ((*asked)["tool_call_id"], "call_" + n + "::exec::run");
    answer("r-" + n, "call_" + n, false, false);
    ASSERT_NE(done("r-" + n), "<no ending>") << "row " << n;
    EXPECT_FALSE(made("row" + n + ".txt"));
  }
}

// Deleting a script asks as a file change: the script is what the command
// removes, not what it runs.
TEST_F(ExecApprovalOverTheBridge, DeletingAScriptIsAskedAsAFileChange) {
  const fs::path script = app->home() / "Documents" / "Ostrel" / "sessions" / "s-rm" / "scripts" / "chart.py";
  fs::create_directories(script.parent_path());
  std::ofstream(script) << "print('chart')\n";
  model_runs("call_rm", "rm", {"-f", "scripts/chart.py"});
  start("r-rm", "s-rm");
  auto asked = next("chat:approval_required");
  ASSERT_TRUE(asked);
  const auto& proposal = (*asked)["proposal"];
  EXPECT_EQ(proposal["operation_class"], "filesystem_mutation") << proposal.dump();
  EXPECT_FALSE(proposal.contains("script_inspection")) << proposal.dump();
  EXPECT_EQ(proposal["summary"], "Run local command rm -f scripts/chart.py");
  answer("r-rm", "call_rm", false, false);
  EXPECT_NE(done("r-rm"), "<no ending>");
  EXPECT_TRUE(fs::exists(script));
}

// Stopping a request while its approval card is open: every stop sends one
// resolved item with the status "stopped" for that approval (the tool that
// waited may wake after the turn stopped listening to it), nothing runs, and
// a late answer finds no approval.
TEST_F(ExecApprovalOverTheBridge, EveryStopDuringTheApprovalWaitResolvesTheApproval) {
  for (int round = 1; round <= 20; ++round) {
    const auto n = std::to_string(round);
    const std::string request = "r-stop-" + n;
    model_runs("call_" + n, "stopped" + n + ".txt");
    start(request, "s-stop-" + n);
    auto asked = next("chat:approval_required");
    ASSERT_TRUE(asked) << "round " << n;
    ASSERT_TRUE(client->call("stop_chat", {{"requestId", request}}).ok);
    ASSERT_EQ(done(request), "[Stopped by user]") << "round " << n;
    // The items sent before the ending were kept while it was awaited.
    int stopped = 0;
    for (auto event = next("chat:progress", 0ms); event; event = next("chat:progress", 0ms)) {
      const auto& item = (*event)["progress"];
      if ((*event)["request_id"] != request || item.value("type", "") != "approval_resolved") continue;
      EXPECT_EQ(item["toolCallId"], "approval::call_" + n + "::exec::run") << "round " << n;
      EXPECT_EQ(item["status"], "stopped") << "round " << n;
      EXPECT_EQ(item["result"]["approved"], false) << "round " << n;
      ++stopped;
    }
    EXPECT_EQ(stopped, 1) << "round " << n;
    auto late = client->call("submit_approval_response", {{"requestId", request},
                                                          {"toolCallId", "call_" + n + "::exec::run"},
                                                          {"approved", true}});
    EXPECT_FALSE(late.ok) << "round " << n;
    EXPECT_FALSE(made("stopped" + n + ".txt")) << "round " << n;
  }
}

}  // namespace
}  // namespace ostrel::test
