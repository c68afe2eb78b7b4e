// Stdio tool calls against the scripted node doubles: every fault of a
// server, the initialize limit, the call time-out and a stop mid-call.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include "infra/log/log.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "mcp/transport/mcp_transport_calls.hpp"
#include "mcp/mcp_test_paths.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;
using namespace std::chrono_literals;

// Runs whole tool calls against real child processes and checks the result, the error text, the
// log and that the child is gone afterwards. Each double writes its pid to a file in the temporary
// home; the tests read it to learn that a child has started and which process must vanish. The
// check sends signal 0, which delivers nothing and fails with ESRCH once the pid no longer exists;
// an exited child that has not been reaped still counts as present. Node scripts play the faulty
// servers, while shell scripts serve the tests of the shortened time limits.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Waits until the process is gone (reaped); false after `limit`.
bool wait_gone(pid_t pid, std::chrono::milliseconds limit) {
  // The steady clock is used because a change of the system time must not lengthen or shorten the
  // wait.
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (process_gone(pid)) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One last look, for a process that went away during the final sleep.
  return process_gone(pid);
}

class StdioDoubles : public ::testing::Test {
 protected:
  // The body runs after the members are built, so the log state is reset with the temporary home
  // already in place. The destructor's body likewise runs before the home is removed.
  StdioDoubles() { infra::reset_log_state_for_tests(); }
  ~StdioDoubles() override { infra::reset_log_state_for_tests(); }

  // Runs before each test body, so the need for node covers the whole fixture, including the tests
  // whose child is a shell script.
  void SetUp() override { OSTREL_REQUIRE_NODE(); }

  // The mode is the script's only argument and selects its behaviour. The environment carries the
  // pid file's path and a secret that must show up neither in the log nor in error texts.
  runtime::McpStdioTransport double_server(const std::string& mode) const {
    return {.command = "node",
            .args = {test::mcp_double_script().string(), mode},
            .env = {{"MCP_DOUBLE_PID_FILE", pid_file.string()}, {"DOUBLE_SECRET", "s3cret-value"}}};
  }

  // Fixes the server name, tool name and request id, so that tests vary just the mode, the
  // arguments and the stop. A default stop token has no source behind it and never asks for a
  // stop.
  std::expected<Json, std::string> call(const std::string& mode, const Json& arguments = Json::object(),
                                        std::stop_token stop = {}) {
    return perform_transport_tool_call("double", double_server(mode), "lookup", arguments, "req-1",
                                       McpCallEnvironment{}, stop);
  }

  std::optional<pid_t> started_pid() const {
    auto text = test::read_text(pid_file);
    // An empty file counts as not started, because a file can exist for a moment before the pid is
    // written into it.
    if (text == "<missing>" || text.empty()) return std::nullopt;
    return static_cast<pid_t>(std::stol(text));
  }

  std::string log() const { return test::read_text(home.user_data_root() / "app.log"); }

  test::TempHome home;
  // Has to be declared after home: members are initialised in order of declaration, and this path
  // is built from home.
  std::filesystem::path pid_file = home.path() / "double.pid";
};

TEST_F(StdioDoubles, ACallSkipsNoiseAnswersPingsAndKeepsTheStandardResultFields) {
  home.set_env("LLM_API_KEY", "sk-application-key");
  auto result = call("echo-params", {{"id", 7}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["content"], (Json::array({{{"type", "text"}, {"text", "echo"}}})));
  // The extra parentheses keep the macro from splitting the braced value at its commas. The params
  // equal exactly the tool name and the arguments passed in.
  EXPECT_EQ((*result)["structuredContent"]["params"], (Json{{"name", "lookup"}, {"arguments", {{"id", 7}}}}));
  EXPECT_EQ((*result)["_meta"], (Json{{"double", true}}));
  EXPECT_FALSE(result->contains("extra"));
  // An absent isError stays absent; it is not filled in as false.
  EXPECT_FALSE(result->contains("isError"));

  // The server's own variables are set, the application's secrets are not.
  const auto env = (*result)["structuredContent"]["env"];
  // The double reports its environment as a list of names, so the checks search for a name and not
  // for a value.
  EXPECT_NE(std::find(env.begin(), env.end(), "DOUBLE_SECRET"), env.end());
  EXPECT_EQ(std::find(env.begin(), env.end(), "LLM_API_KEY"), env.end());

  // The spawn event names the program and no environment value.
  EXPECT_NE(log().find("mcp.stdio.spawn"), std::string::npos);
  EXPECT_EQ(log().find("s3cret-value"), std::string::npos);
  ASSERT_TRUE(started_pid());
  EXPECT_TRUE(wait_gone(*started_pid(), 10s)) << "the child outlived its call";
}

TEST_F(StdioDoubles, EachCallStartsItsOwnChild) {
  ASSERT_TRUE(call("echo-params"));
  // Both calls write the same pid file, so the first pid must be read before the second call
  // replaces it.
  auto first = started_pid();
  ASSERT_TRUE(call("echo-params"));
  auto second = started_pid();
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
}

TEST_F(StdioDoubles, NullArgumentsAreLeftOutAndNonObjectsAreRefusedBeforeAnyStart) {
  // A null argument differs from the default empty object: the params then hold the name alone,
  // with no "arguments" member.
  auto result = call("echo-params", nullptr);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["structuredContent"]["params"], (Json{{"name", "lookup"}}));

  // The call above left its pid file behind. Without removing it, the last check would find that
  // child and report a start that the refused calls did not cause.
  std::filesystem::remove(pid_file);
  for (const Json& arguments : {Json::array({1}), Json("text"), Json(3)}) {
    auto refused = call("echo-params", arguments);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "MCP tool 'lookup' expects object arguments");
  }
  EXPECT_FALSE(started_pid()) << "a server was started for refused arguments";
}

TEST_F(StdioDoubles, AnIsErrorAnswerIsAResultNotAFailure) {
  auto result = call("is-error");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (Json{{"content", {{{"type", "text"}, {"text", "bad input"}}}}, {"isError", true}}));
}

TEST_F(StdioDoubles, ServerFaultsFailWithTheClientTextAndTheStderrExcerpt) {
  struct Case {
    std::string mode;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"exit-during-initialize",
       "MCP stdio initialize failed: connection closed: the server exited with code 3; "
       "stderr: fatal: the double's configuration is missing"},
      {"stderr-and-fail", "MCP stdio tool call failed: MCP error -32603: boom; stderr: tool exploded: disk quota exceeded"},
      // A secret of the server's environment never comes back in its words.
      {"echo-secret-and-fail",
       "MCP stdio tool call failed: MCP error -32603: key [redacted] refused; stderr: auth failed for [redacted]"},
      {"long-stderr", "MCP stdio initialize failed: connection closed: the server exited with code 4; stderr: " +
                          std::string(500, 'e') + "...[truncated]"},
  };
  for (const auto& c : cases) {
    auto result = call(c.mode);
    ASSERT_FALSE(result) << c.mode;
    // The whole text is compared, so the stage, the cause and the excerpt are all fixed. In the
    // long-stderr case the excerpt ends after 500 characters and carries the truncation mark.
    EXPECT_EQ(result.error(), c.expected);
  }
  EXPECT_NE(log().find("mcp.stdio.failure"), std::string::npos);
}

TEST_F(StdioDoubles, AMissingProgramFailsWithTheStartError) {
  auto config = double_server("echo-params");
  config.command = "ostrel-no-such-mcp-server";
  auto result = perform_transport_tool_call("double", config, "lookup", Json::object(), "r", {}, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "MCP stdio spawn failed: Failed to start \"ostrel-no-such-mcp-server\": program not found");
  EXPECT_EQ(log().find("mcp.stdio.failure"), std::string::npos) << "a child that never started logged a failure";
}

// The time-limit doubles are shell scripts: they start within milliseconds
// even on a loaded machine, so a scaled limit measures the server's silence,
// not node's start.
runtime::McpStdioTransport shell_double(const std::string& script, const std::filesystem::path& pid_file) {
  // "$$" is the shell's own pid. The scripts end in "exec cat", which replaces the shell under the
  // same pid, so the file keeps naming the process that has to disappear.
  return {.command = "sh", .args = {"-c", "echo $$ > '" + pid_file.string() + "'; " + script}};
}

TEST_F(StdioDoubles, AServerThatNeverAnswersInitializeIsGivenUpAfterSixtySeconds) {
  home.set_env("OSTREL_TEST_TIME_SCALE", "0.01");  // 60 s -> 600 ms
  auto started = std::chrono::steady_clock::now();
  // The script writes one line to standard error and then swallows its input without answering, so
  // the excerpt in the error must be that line.
  auto result = perform_transport_tool_call(
      "double", shell_double("echo 'waiting for nothing' >&2; exec cat >/dev/null", pid_file), "lookup",
      Json::object(), "r", {}, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "MCP stdio initialize failed: initialize timed out after 60 seconds; stderr: waiting for nothing");
  // The bound lies far above the scaled 600 ms and below the real 60 s, so it holds only if the
  // scale took effect. The error text still names the unscaled limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  ASSERT_TRUE(started_pid());
  EXPECT_TRUE(wait_gone(*started_pid(), 10s));
}

TEST_F(StdioDoubles, AToolCallThatNeverAnswersTimesOutAfterSixHundredSeconds) {
  home.set_env("OSTREL_TEST_TIME_SCALE", "0.005");  // 600 s -> 3 s, initialize limit 300 ms
  // Reads one line, the initialize request, and answers it with id 0, so the client has to number
  // its first request 0. Everything sent later, the tool call included, is swallowed.
  const std::string answer_initialize =
      R"(read line; echo '{"jsonrpc":"2.0","id":0,"result":{"protocolVersion":"2025-06-18",)"
      R"("capabilities":{},"serverInfo":{"name":"sh","version":"1"}}}'; exec cat >/dev/null)";
  auto result = perform_transport_tool_call("double", shell_double(answer_initialize, pid_file), "lookup",
                                            Json::object(), "r", {}, {});
  ASSERT_FALSE(result);
  // No excerpt follows, because this script writes nothing to standard error.
  EXPECT_EQ(result.error(), "MCP stdio tool call timeout after 600 seconds");
  ASSERT_TRUE(started_pid());
  EXPECT_TRUE(wait_gone(*started_pid(), 10s));
}

TEST_F(StdioDoubles, AStopMidCallEndsTheWaitAtOnceAndKillsTheChild) {
  std::stop_source stop;
  // The call blocks, so it runs on its own thread. The lambda refers to stop, which is declared
  // first and therefore outlives the future; the destructor of a future from std::async waits for
  // its thread.
  auto pending = std::async(std::launch::async, [&] { return call("stall-call", Json::object(), stop.get_token()); });
  // The pid file is written at start; give the call time to send tools/call.
  auto until = std::chrono::steady_clock::now() + 20s;
  while (!started_pid() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(started_pid());
  std::this_thread::sleep_for(300ms);
  auto stopped_at = std::chrono::steady_clock::now();
  stop.request_stop();
  // The bounded wait comes before get(), which would otherwise block for as long as the call does.
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 1s);
  auto result = pending.get();
  ASSERT_FALSE(result);
  // A stop gives this bare code, without the stage or the excerpt that server faults carry.
  EXPECT_EQ(result.error(), "E_REQUEST_CANCELLED");
  EXPECT_TRUE(wait_gone(*started_pid(), 10s)) << "the child outlived the stop";
}

TEST_F(StdioDoubles, AStopBeforeTheInitializeAnswerAlsoKillsTheChild) {
  std::stop_source stop;
  auto pending =
      std::async(std::launch::async, [&] { return call("never-initialize", Json::object(), stop.get_token()); });
  auto until = std::chrono::steady_clock::now() + 20s;
  while (!started_pid() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(started_pid());
  // There is no pause after the pid appears, unlike in the test above, so the stop arrives while
  // the call is still in its initialize step.
  stop.request_stop();
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(pending.get().error(), "E_REQUEST_CANCELLED");
  EXPECT_TRUE(wait_gone(*started_pid(), 10s));
}

TEST_F(StdioDoubles, ProbeOfAServerWithoutToolsIsRefused) {
  // The double starts and answers, but an empty tool list is reported as an error and not as an
  // empty success.
  auto tools = McpServerManager::at_path(std::nullopt)
                   .probe_transport("double", {.config = double_server("echo-params")}, McpCallEnvironment{}, {});
  ASSERT_FALSE(tools);
  EXPECT_EQ(tools.error(), "MCP_SERVER_HAS_NO_TOOLS: 'double' did not expose any tools");
}

}  // namespace
}  // namespace ostrel::mcp
