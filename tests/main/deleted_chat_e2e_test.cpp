// Deleting a chat while what the model started for it still runs, through the
// real program as an ordinary user at the kernel's Landlock ABI: a walled
// script, a command the user approved (the turn waiting on it) and a
// background command left running after the turn. The delete ends the turn as
// a stop does and every process of the run with it, answers once nothing of
// the session runs, and the session's folder stays gone: past the moment the
// run would have reached its limit, nothing has written it again, and the
// model never hears the run's result.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "support/bridge_chat.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/landlock_abis.hpp"
#include "support/llm_double.hpp"
#include "support/package_index_double.hpp"
#include "support/process_groups.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A process that sleeps with the marker among its arguments.
std::string sleeper(const std::string& marker) {
  return "python3 -c 'import time; time.sleep(600)' " + marker;
}

class DeletedChat : public ::testing::Test {
 protected:
  void SetUp() override {
    if (landlock_abis_to_test().empty()) GTEST_SKIP() << "this kernel offers no Landlock confinement";
    home_ = make_temp_dir("ostrel-deleted-");
    // Resources in a folder of the user's, as a build of the user's own has them.
    fs::copy(build_dir() / "resources", home_ / "resources", fs::copy_options::recursive);
    app = std::make_unique<HeadlessApp>(HeadlessApp::Options{
        .home = home_,
        .extra_env = {{"OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url()},
                      {"LLM_API_KEY", "test-key"},
                      {"LLM_CHAT_PROVIDER", "openai"},
                      {"LLM_CHAT_MODEL", "gpt-test"},
                      {"OSTREL_RESOURCE_DIR", (home_ / "resources").string()},
                      {"OSTREL_DEV_SOURCE_DIR", ""},
                      {"OSTREL_PIP_INDEX_URL", index.index_url()},
                      {landlock_abi_setting, std::to_string(landlock_abis_to_test().front())}},
        .user = ordinary_user()});
    client = std::make_unique<BridgeClient>(app->port());
    client->send_token(app->token());
  }
  ~DeletedChat() override {
    client.reset();
    app.reset();
    model.release_stalls();
    std::error_code ec;
    if (!home_.empty()) fs::remove_all(home_, ec);
  }

  void model_calls(const std::string& tool, const json& input, const std::string& id) {
    model.enqueue(route, for_turn(sse_response({openai_tool_call_frame(0, id, tool, input.dump()),
                                                openai_finish_frame("tool_calls"), sse_done()})));
  }
  void model_says(const std::string& text) { model.enqueue(route, for_turn(test::model_says(text))); }

  // Starts a turn and approves what it asks until `until` holds; false when it
  // did not in time (a hang guard).
  bool run_turn_until(const std::string& request_id, const std::string& session_id,
                      const std::function<bool()>& until) {
    auto started = client->call("start_chat", {{"request", {{"request_id", request_id},
                                                            {"session_id", session_id},
                                                            {"permission_mode", "default_permissions"},
                                                            {"messages", {{{"role", "user"}, {"content", "go"}}}}}}});
    EXPECT_TRUE(started.ok) << started.error;
    for (const auto bound = Clock::now() + 120s; Clock::now() < bound;) {
      if (until()) return true;
      if (auto question = client->wait_event("chat:approval_required", 50ms)) {
        auto answered = client->call("submit_approval_response",
                                     {{"requestId", request_id},
                                      {"toolCallId", question->payload.value("tool_call_id", "")},
                                      {"approved", true},
                                      {"rememberForSession", false}});
        EXPECT_TRUE(answered.ok) << answered.error;
      }
    }
    ADD_FAILURE() << "the turn " << request_id << " did not come to the state awaited; stderr: "
                  << app->stderr_text();
    return false;
  }
  bool turn_ended(const std::string& request_id) {
    for (const auto bound = Clock::now() + 60s; Clock::now() < bound;) {
      auto done = client->wait_event("chat:done", 100ms);
      if (done && done->payload.value("request_id", "") == request_id) return true;
    }
    return false;
  }

  // Deletes the chat, then checks that nothing of it runs at once and that it
  // stays gone until `quiet_until` (where what it ran would have ended and
  // written) and after.
  void delete_and_expect_gone(const std::string& command, const std::string& session_id, const std::string& marker,
                              Clock::time_point quiet_until) {
    auto deleted = client->call(command, {{"sessionId", session_id}}, 90s);
    ASSERT_TRUE(deleted.ok) << deleted.error;
    auto running = client->call("get_running_requests");
    ASSERT_TRUE(running.ok) << running.error;
    EXPECT_EQ(running.value, json::array()) << "the delete answers once the chat's turn has ended";
    EXPECT_TRUE(processes_marked_end(marker)) << processes_marked(marker).size() << " still run";
    std::this_thread::sleep_until(quiet_until);
    EXPECT_TRUE(processes_marked(marker).empty());
    EXPECT_FALSE(session_folder_exists(session_id)) << "the deleted chat's folder came back";
    auto listed = client->call("list_chat_sessions");
    ASSERT_TRUE(listed.ok) << listed.error;
    EXPECT_EQ(listed.value.dump().find(session_id), std::string::npos) << listed.value.dump();
  }

  // Any folder of the sessions folder named for the session, however a write made it.
  bool session_folder_exists(const std::string& session_id) const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(home_ / "Documents/Ostrel/sessions", ec))
      if (entry.path().filename().string().find(session_id) != std::string::npos) return true;
    return false;
  }
  bool model_heard_of(const std::string& call_id) const {
    for (const auto& request : model.requests())
      if (request.body.find("\"tool_call_id\":\"" + call_id + "\"") != std::string::npos) return true;
    return false;
  }

  const LlmRoute route = LlmRoute::openai_chat_completions;
  fs::path home_;
  LlmDouble model;
  PackageIndexDouble index;
  std::unique_ptr<HeadlessApp> app;
  std::unique_ptr<BridgeClient> client;
};

TEST_F(DeletedChat, DeletingDuringAWalledScriptEndsItsTurnAndItsProcessesAndNothingComesBack) {
  const std::string marker = "deleted-walled-run";
  constexpr int limit_sec = 15;
  model_calls("files",
              {{"action", "write"},
               {"path_ref", "@session/scripts/" + marker + ".py"},
               {"content", "import os, time\n"
                           "if os.fork() == 0:\n"
                           "    os.execv('/usr/bin/python3', ['python3', '-c', 'import time; time.sleep(600)', '" +
                               marker + "'])\n"
                           "time.sleep(600)\n"}},
              "w-run");
  model_calls("python", {{"action", "run"}, {"script_ref", "@session/scripts/" + marker + ".py"},
                         {"timeout_sec", limit_sec}},
              "run-walled");
  model_says("Done.");
  ASSERT_TRUE(run_turn_until("r-walled", "s-walled", [&] { return processes_marked(marker).size() >= 2; }));
  const auto limit_passed = Clock::now() + std::chrono::seconds(limit_sec) + 5s;
  delete_and_expect_gone("delete_chat_session", "s-walled", marker, limit_passed);
  EXPECT_TRUE(turn_ended("r-walled"));
  EXPECT_FALSE(model_heard_of("run-walled")) << "the turn went on after the delete";
}

TEST_F(DeletedChat, DeletingDuringAnApprovedCommandEndsItAndNothingComesBack) {
  const std::string marker = "deleted-approved-command";
  model_calls("exec",
              {{"action", "run"},
               {"command", "sh"},
               {"args", {"-c", sleeper(marker) + " & " + sleeper(marker) + "; wait", marker}},
               {"timeout_sec", 600}},
              "x-approved");
  model_says("Done.");
  ASSERT_TRUE(run_turn_until("r-approved", "s-approved", [&] { return processes_marked(marker).size() >= 3; }));
  delete_and_expect_gone("delete_session_local_content", "s-approved", marker, Clock::now() + 3s);
  EXPECT_TRUE(turn_ended("r-approved"));
  EXPECT_FALSE(model_heard_of("x-approved")) << "the turn went on after the delete";
}

TEST_F(DeletedChat, DeletingDuringABackgroundCommandEndsItAndNothingComesBack) {
  const std::string marker = "deleted-background-command";
  model_calls("exec",
              {{"action", "run"},
               {"background", true},
               {"command", "sh"},
               {"args", {"-c", sleeper(marker) + " & " + sleeper(marker) + "; wait", marker}}},
              "x-background");
  model_says("Done.");
  ASSERT_TRUE(run_turn_until("r-background", "s-background",
                             [&] { return processes_marked(marker).size() >= 3 && model_heard_of("x-background"); }));
  ASSERT_TRUE(turn_ended("r-background"));
  delete_and_expect_gone("delete_chat_session", "s-background", marker, Clock::now() + 3s);
}

}  // namespace
}  // namespace ostrel::test
