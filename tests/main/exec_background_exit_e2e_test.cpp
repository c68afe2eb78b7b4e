// End-to-end: the model starts background commands over the bridge; they end
// with the program. A clean exit stops them and records them stopped; a crash
// takes them along, the next start stops any a record names that still runs
// (the same process, not a later one given the same id) and `exec stop` ends
// one only the registry knows.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "infra/process/process_identity.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

class BackgroundProcessesEndWithTheProgram : public ::testing::Test {
 protected:
  void launch() {
    app = std::make_unique<HeadlessApp>(HeadlessApp::Options{.home = home.path(),
                                                             .extra_env = {
                                                                 {"OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url()},
                                                                 {"LLM_API_KEY", "test-key"},
                                                                 {"LLM_CHAT_PROVIDER", "openai"},
                                                                 {"LLM_CHAT_MODEL", "gpt-test"},
                                                             }});
    client = std::make_unique<BridgeClient>(app->port());
    client->send_token(app->token());
  }
  fs::path registry_path() const { return home.path() / "Documents" / "Ostrel" / "exec" / "processes.json"; }
  json registry() const {
    std::ifstream in(registry_path());
    return json::parse(in);
  }
  void write_registry(const json& value) const { std::ofstream(registry_path()) << value.dump(2); }
  json record(const std::string& process_id) const {
    const json all = registry();
    for (const auto& item : all["processes"])
      if (item["process_id"] == process_id) return item;
    return nullptr;
  }

  // One turn in which the model makes one exec call (approved when asked),
  // then answers; the tool's own result as the model received it.
  json exec_turn(const std::string& request_id, const json& arguments) {
    if (turns++ > 0) {
      const json relation{{"relation", "continue"}, {"reason", "same task"}};
      auto routed = json_response(json{{"choices", {{{"index", 0},
                                                     {"message", {{"role", "assistant"}, {"content", relation.dump()}}},
                                                     {"finish_reason", "stop"}}}}}
                                      .dump());
      routed.for_body_containing = "You are mission_router";
      model.enqueue(route, std::move(routed));
    }
    // The turn's answers wait for its streamed requests: the mission progress
    // update after the previous answer asks the same route without a stream.
    const std::string call_id = "call_" + request_id;
    auto call = sse_response({openai_tool_call_frame(0, call_id, "exec", arguments.dump()),
                              openai_finish_frame("tool_calls"), sse_done()});
    call.for_streamed_request = true;
    model.enqueue(route, std::move(call));
    auto answer = model_says("Done.");
    answer.for_streamed_request = true;
    model.enqueue(route, std::move(answer));
    const json request{{"request", {{"request_id", request_id},
                                    {"session_id", "s-bg"},
                                    {"messages", {{{"role", "user"}, {"content", "go"}}}}}}};
    auto started = client->call("start_chat", request);
    for (int i = 0; i < 200 && !started.ok && started.error == "E_SESSION_BUSY"; ++i) {
      std::this_thread::sleep_for(50ms);
      started = client->call("start_chat", request);
    }
    EXPECT_TRUE(started.ok) << started.error;
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
      if (client->wait_event("chat:approval_required", 100ms)) {
        auto answered = client->call("submit_approval_response", {{"requestId", request_id},
                                                                  {"toolCallId", call_id + "::exec::run"},
                                                                  {"approved", true},
                                                                  {"rememberForSession", false}});
        EXPECT_TRUE(answered.ok) << answered.error;
      }
      auto done = client->wait_event("chat:done", 100ms);
      if (done && done->payload["request_id"] == request_id) break;
    }
    for (const auto& sent : model.requests_to(route)) {
      auto body = json::parse(sent.body);
      for (const auto& message : body["messages"])
        if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == call_id)
          return json::parse(message["content"].get<std::string>())["raw_payload"];
    }
    return nullptr;
  }
  // Starts a background command and answers its process id and pid.
  std::pair<std::string, pid_t> start_background(const std::string& request_id, const std::vector<std::string>& argv) {
    auto result = exec_turn(request_id, {{"action", "run"},
                                         {"background", true},
                                         {"command", argv.front()},
                                         {"args", std::vector<std::string>(argv.begin() + 1, argv.end())}});
    EXPECT_EQ(result.value("status", ""), "running") << result.dump();
    return {result.value("process_id", ""), result.value("pid", 0)};
  }
  static bool gone_within(pid_t pid, std::uint64_t start_ticks, std::chrono::milliseconds limit) {
    for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
      if (infra::process_start_ticks(pid) != start_ticks) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  const LlmRoute route = LlmRoute::openai_chat_completions;
  TempHome home;
  LlmDouble model;
  std::unique_ptr<HeadlessApp> app;
  std::unique_ptr<BridgeClient> client;
  int turns = 0;
};

// A command run over the bridge finds the user's tool folders and sees none of
// the application's credentials.
TEST_F(BackgroundProcessesEndWithTheProgram, ACommandRunsOnTheHostSearchPathWithoutTheApplicationsSecrets) {
  launch();
  auto result = exec_turn("r-path", {{"action", "run"},
                                     {"command", "sh"},
                                     {"args", {"-c", "echo \"PATH=$PATH\"; echo \"KEY=${LLM_API_KEY:-none}\""}}});
  const std::string out = result.value("stdout", "");
  EXPECT_NE(out.find((home.path() / ".local" / "bin").string()), std::string::npos) << result.dump();
  EXPECT_NE(out.find((home.path() / ".cargo" / "bin").string()), std::string::npos) << result.dump();
  EXPECT_NE(out.find("/usr/bin"), std::string::npos);
  EXPECT_NE(out.find("KEY=none"), std::string::npos) << result.dump();
}

TEST_F(BackgroundProcessesEndWithTheProgram, CleanExitStopsThemAndRecordsThemStopped) {
  launch();
  auto [process_id, pid] = start_background("r-sleep", {"sleep", "300"});
  ASSERT_GT(pid, 0);
  auto ticks = infra::process_start_ticks(pid);
  ASSERT_TRUE(ticks);
  EXPECT_EQ(record(process_id)["pid_start_ticks"], *ticks);
  // The registry is the core's own record: owner-only, in an owner-only folder.
  EXPECT_EQ(fs::status(registry_path()).permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(registry_path().parent_path()).permissions(), fs::perms(0700));

  EXPECT_EQ(app->terminate(), 0) << app->stderr_text();
  EXPECT_TRUE(gone_within(pid, *ticks, 10s));
  EXPECT_EQ(record(process_id)["status"], "killed");
}

// A crash (kill -9) takes them along, though their records still say
// "running"; the next start stops a recorded process that still runs as the
// same process (one this test puts in a record's place, as a run the crash
// did not end would be) before the bridge serves, and leaves a later process
// given the same id alone.
TEST_F(BackgroundProcessesEndWithTheProgram, ACrashTakesThemAlongAndTheNextStartStopsTheSameProcessesOnly) {
  launch();
  // Ignores SIGTERM, so only a kill ends it.
  const std::vector<std::string> stubborn = {"sh", "-c", "trap '' TERM; while :; do sleep 1; done"};
  auto [stubborn_id, stubborn_pid] = start_background("r-stubborn", stubborn);
  ASSERT_GT(stubborn_pid, 0);
  auto stubborn_ticks = infra::process_start_ticks(stubborn_pid);
  ASSERT_TRUE(stubborn_ticks);
  ::kill(app->pid(), SIGKILL);
  app->wait_for_exit();
  EXPECT_TRUE(gone_within(stubborn_pid, *stubborn_ticks, 30s)) << "it dies with the program";
  EXPECT_EQ(record(stubborn_id)["status"], "running");

  // A process a record still names as it ran before the crash.
  auto survivor = infra::ChildProcess::spawn({.program = stubborn[0], .arguments = {stubborn[1], stubborn[2]}}, {});
  ASSERT_TRUE(survivor);
  auto reg = registry();
  json survived = record(stubborn_id);
  survived["process_id"] = "exec-survived";
  survived["pid"] = survivor->pid();
  survived["pid_start_ticks"] = *infra::process_start_ticks(survivor->pid());
  reg["processes"].push_back(survived);
  // A record whose id now names another process (same id, another start time).
  auto stranger = infra::ChildProcess::spawn({.program = "sleep", .arguments = {"300"}}, {});
  ASSERT_TRUE(stranger);
  json reused = record(stubborn_id);
  reused["process_id"] = "exec-reused";
  reused["pid"] = stranger->pid();
  reused["pid_start_ticks"] = *infra::process_start_ticks(stranger->pid()) + 1;
  reg["processes"].push_back(reused);
  write_registry(reg);

  launch();
  EXPECT_TRUE(survivor->wait(10s)) << "stopped as the program starts";
  EXPECT_EQ(record("exec-survived")["status"], "killed");
  EXPECT_EQ(record(stubborn_id)["status"], "exited");
  EXPECT_FALSE(stranger->try_wait()) << "another process with the same id is left alone";
  EXPECT_EQ(record("exec-reused")["status"], "exited");

  // `exec stop` on a record only the registry knows whose process still runs.
  auto orphan = infra::ChildProcess::spawn({.program = "sleep", .arguments = {"300"}}, {});
  ASSERT_TRUE(orphan);
  reg = registry();
  json orphaned = record(stubborn_id);
  orphaned["process_id"] = "exec-orphan";
  orphaned["status"] = "orphaned";
  orphaned["orphaned"] = true;
  orphaned["pid"] = orphan->pid();
  orphaned["pid_start_ticks"] = *infra::process_start_ticks(orphan->pid());
  reg["processes"].push_back(orphaned);
  write_registry(reg);

  auto stopped = exec_turn("r-stop", {{"action", "stop"}, {"process_id", "exec-orphan"}});
  EXPECT_EQ(stopped.value("status", ""), "killed") << stopped.dump();
  EXPECT_EQ(stopped.value("message", ""), "Stopped background process left from before the restart.");
  auto status = orphan->wait(5s);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGTERM);
  EXPECT_EQ(record("exec-orphan")["status"], "killed");

  auto again = exec_turn("r-stop-again", {{"action", "stop"}, {"process_id", "exec-survived"}});
  EXPECT_EQ(again.value("message", ""), "Process was already stopped.") << again.dump();
}

}  // namespace
}  // namespace ostrel::test
