// What the model starts ends when it should, in the real program as a desktop
// user runs it (an ordinary user, its own home, in "ask" mode; and, when the
// test is root, root too). A walled script that starts a sibling of itself
// (a clone with CLONE_PARENT, which would make it the core's child, outside
// the run) ends at its time limit with the timeout result, at every Landlock
// ABI, and leaves the core no child of the run. When the core is killed
// (kill -9) during a walled run or during one the user approved, no process
// of either is left, however deep it lies. Process 1 of a walled run, and the
// guard of an approved one's process group, is the run's init program beside
// the executable, holding no environment of the core's.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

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

class RunsEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (landlock_abis_to_test().empty()) GTEST_SKIP() << "this kernel offers no Landlock confinement";
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "needs the system's python3";
  }
  ~RunsEnd() override {
    client.reset();
    app.reset();
    for (const fs::path& home : homes_) {
      std::error_code ec;
      fs::remove_all(home, ec);
    }
  }

  // The users the program is run as: an ordinary one, and root when the test is.
  static std::vector<uid_t> users() {
    std::vector<uid_t> found{ordinary_user()};
    if (::geteuid() == 0) found.push_back(0);
    return found;
  }

  void launch(uid_t user, int abi) {
    client.reset();
    app.reset();
    asked.clear();
    const fs::path home = make_temp_dir("ostrel-runs-");
    homes_.push_back(home);
    fs::copy(build_dir() / "resources", home / "resources", fs::copy_options::recursive);
    const std::map<std::string, std::string> env = {{"OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url()},
                                                    {"LLM_API_KEY", "test-key"},
                                                    {"LLM_CHAT_PROVIDER", "openai"},
                                                    {"LLM_CHAT_MODEL", "gpt-test"},
                                                    {"OSTREL_RESOURCE_DIR", (home / "resources").string()},
                                                    {"OSTREL_DEV_SOURCE_DIR", ""},
                                                    {"OSTREL_PIP_INDEX_URL", index.index_url()},
                                                    {"RUNS_END_CORE_SECRET", "core-secret-1"},
                                                    {landlock_abi_setting, std::to_string(abi)}};
    app = std::make_unique<HeadlessApp>(HeadlessApp::Options{.home = home, .extra_env = env, .user = user});
    client = std::make_unique<BridgeClient>(app->port());
    client->send_token(app->token());
  }
  void model_calls(const std::string& tool, const json& input, const std::string& id) {
    auto response = sse_response({openai_tool_call_frame(0, id, tool, input.dump()), openai_finish_frame("tool_calls"),
                                  sse_done()});
    response.for_streamed_request = true;
    model.enqueue(LlmRoute::openai_chat_completions, std::move(response));
  }
  void model_says(const std::string& text) {
    auto response = test::model_says(text);
    response.for_streamed_request = true;
    model.enqueue(LlmRoute::openai_chat_completions, std::move(response));
  }
  // The model writes the script and runs it unasked.
  void model_runs_script(const std::string& name, const std::string& script, int timeout_sec) {
    model_calls("files", {{"action", "write"}, {"path_ref", "@session/scripts/" + name}, {"content", script}},
                "w-" + name);
    model_calls("python", {{"action", "run"}, {"script_ref", "@session/scripts/" + name}, {"timeout_sec", timeout_sec}},
                "run-" + name);
  }
  void start_turn(const std::string& request_id) {
    const json request{{"request", {{"request_id", request_id},
                                    {"session_id", "s-" + request_id},
                                    {"permission_mode", "default_permissions"},
                                    {"messages", {{{"role", "user"}, {"content", "go"}}}}}}};
    auto started = client->call("start_chat", request);
    EXPECT_TRUE(started.ok) << started.error;
  }
  // Answers the turn's questions (approving them) until `done` holds, or
  // without one until the turn ends; whether it came to that.
  bool answer_until(const std::string& request_id, const std::function<bool()>& done = {}) {
    for (const auto until = std::chrono::steady_clock::now() + 240s; std::chrono::steady_clock::now() < until;) {
      if (done && done()) return true;
      if (auto question = client->wait_event("chat:approval_required", 50ms)) {
        asked.push_back(question->payload.value("tool_name", ""));
        auto answered = client->call("submit_approval_response",
                                     {{"requestId", request_id},
                                      {"toolCallId", question->payload.value("tool_call_id", "")},
                                      {"approved", true},
                                      {"rememberForSession", false}});
        EXPECT_TRUE(answered.ok) << answered.error;
      }
      if (auto ended = client->wait_event("chat:done", 50ms))
        if (ended->payload.value("request_id", "") == request_id) return !done || done();
    }
    return false;
  }
  // What the model was handed for a call.
  std::string tool_message(const std::string& call_id) {
    for (const auto& request : model.requests_to(LlmRoute::openai_chat_completions)) {
      const json body = json::parse(request.body);
      for (const json& message : body["messages"])
        if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == call_id)
          return message["content"].get<std::string>();
    }
    return "<none>";
  }
  // The core's children whose arguments are exactly `arguments`.
  std::vector<pid_t> core_children_running(const std::string& arguments) {
    std::vector<pid_t> found;
    for (pid_t child : children_of(app->pid()))
      if (process_text(child, "cmdline") == arguments) found.push_back(child);
    return found;
  }
  // The run's init program holds nothing of the core's: an executable of its
  // own (its arguments say so to anyone), and, as root can see, no environment.
  void expect_run_init(const std::string& arguments) {
    const std::vector<pid_t> found = core_children_running(arguments);
    std::string seen;
    for (pid_t child : children_of(app->pid())) seen += " [" + process_text(child, "cmdline") + "]";
    ASSERT_EQ(found.size(), 1u) << "the core's children:" << seen;
    if (::geteuid() != 0) return;
    const std::string proc = "/proc/" + std::to_string(found.front());
    EXPECT_EQ(fs::read_symlink(proc + "/exe"), build_dir() / "ostrel-run-init");
    EXPECT_EQ(process_text(found.front(), "environ"), "");
  }

  std::vector<std::string> asked;  // the tools the turns asked for, in order
  LlmDouble model;
  PackageIndexDouble index;
  std::unique_ptr<HeadlessApp> app;
  std::unique_ptr<BridgeClient> client;
  std::vector<fs::path> homes_;
};

TEST_F(RunsEnd, AWalledScriptThatStartsASiblingEndsAtItsTimeLimitAndLeavesTheCoreNoChild) {
  const std::string script = "import ctypes, os, time\n"
                             "libc = ctypes.CDLL(None, use_errno=True)\n"
                             "sibling = libc.syscall(" + std::to_string(SYS_clone) + ", " +
                             std::to_string(CLONE_PARENT | SIGCHLD) + ", 0, 0, 0, 0)\n"
                             "if sibling == 0:\n"
                             "    time.sleep(600); os._exit(0)\n"
                             "print('sibling', sibling, ctypes.get_errno(), flush=True)\n"
                             "time.sleep(600)\n";
  for (uid_t user : users()) {
    for (int abi : landlock_abis_to_test()) {
      SCOPED_TRACE("user " + std::to_string(user) + ", ABI " + std::to_string(abi));
      launch(user, abi);
      const std::vector<pid_t> children = children_of(app->pid());
      model_runs_script("sibling.py", script, 3);
      model_says("Done.");
      const std::string request = "r-" + std::to_string(user) + "-" + std::to_string(abi);
      start_turn(request);
      EXPECT_TRUE(answer_until(request)) << "the turn did not end: " << app->stderr_text();
      EXPECT_EQ(asked, std::vector<std::string>{}) << "the script runs walled, unasked";
      const std::string result = tool_message("run-sibling.py");
      EXPECT_NE(result.find("PYTHON_TIMEOUT"), std::string::npos) << result;
      EXPECT_EQ(children_of(app->pid()), children) << "a child of the run is left";
    }
  }
}

TEST_F(RunsEnd, NothingTheModelStartedOutlivesTheCore) {
  const std::string init = std::string("ostrel-run-init\0", 16);
  for (uid_t user : users()) {
    SCOPED_TRACE("user " + std::to_string(user));
    for (bool approved : {false, true}) {
      SCOPED_TRACE(approved ? "approved" : "walled");
      launch(user, landlock_abis_to_test().front());
      const std::string marker = "runs-end-" + std::to_string(user) + (approved ? "-approved" : "-walled");
      // A process below a process below the run, and one beside them.
      if (approved) {
        const std::string sleeper = "python3 -c 'import time; time.sleep(600)' " + marker;
        const std::string command = "sh -c \"" + sleeper + " & " + sleeper + "; :\" " + marker + " & " + sleeper;
        model_calls("exec", {{"action", "run"}, {"command", "sh"}, {"args", {"-c", command, marker}},
                             {"timeout_sec", 600}},
                    "x-" + marker);
      } else {
        model_runs_script(marker + ".py",
                          "import os, time\n"
                          "def sleeper():\n"
                          "    os.execv('/usr/bin/python3', ['python3', '-c', 'import time; time.sleep(600)', '" +
                              marker + "'])\n"
                          "if os.fork() == 0:\n"
                          "    if os.fork() == 0: sleeper()\n"
                          "    sleeper()\n"
                          "if os.fork() == 0: sleeper()\n"
                          "time.sleep(600)\n",
                          600);
      }
      const std::string request = "r-" + marker;
      start_turn(request);
      ASSERT_TRUE(answer_until(request, [&] { return processes_marked(marker).size() >= 4; }))
          << "the run's processes did not start: " << app->stderr_text();
      EXPECT_EQ(asked, approved ? std::vector<std::string>{"exec"} : std::vector<std::string>{});
      expect_run_init(approved ? init + "guard" + '\0' + std::to_string(app->pid()) + '\0' : init);
      ASSERT_EQ(::kill(app->pid(), SIGKILL), 0);
      EXPECT_TRUE(processes_marked_end(marker, 60s)) << processes_marked(marker).size() << " still run";
    }
  }
}

}  // namespace
}  // namespace ostrel::test
