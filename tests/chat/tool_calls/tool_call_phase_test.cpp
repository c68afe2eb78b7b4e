/*
 * Sends single tool calls through execute_tool_call_phase and checks the outcome, the progress
 * items and whether a handler ran. A test prepares the fixture's handlers, enabled names, guards,
 * servers or stop source, then calls run, which builds a new turn for that one call. The session
 * is lent to the turn and taken back, so a tool's changes to it can be read afterwards. Guards and
 * servers go in as copies and do not come back, so what a call adds to them is gone by the next
 * one. Listeners and handlers fill the item list and the dispatch counter, which tests clear
 * between calls.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "app/chat_events.hpp"
#include "chat/tool_calls/tool_call_phase.hpp"
#include "chat/tool_calls/tool_registry_fixture.hpp"
#include "chat/builtin_turn_features.hpp"
#include "chat/mcp/mcp_turn_feature.hpp"
#include "chat/turn/chat_turn.hpp"
#include "chat/turn/turn_feature_points.hpp"
#include "support/json_literal.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;
using namespace std::chrono_literals;

using ::ostrel::test::j;

// State carries over from one run to the next within a test. Declaration order matters: app is
// built from events, and stop_token at the end is taken from stop.
struct ToolCallPhase : ::testing::Test {
  infra::EventEmitter events;
  // The built-in features are passed in because run looks up the turn state of the "mcp" feature
  // by name.
  ChatApp app{events, nullptr, std::make_shared<const TurnFeatures>(builtin_turn_features())};
  ChatManager manager;
  runtime::SessionState session;
  ToolLoopFailures loop_guard;
  mcp::McpDiscoveryState discovery_guard;
  std::stop_source stop;
  std::vector<llm::AnthropicMessage> messages;
  std::vector<llm::ToolDefinition> tools;
  // A name must be both here and in handlers to run. One missing here gives TOOL_DISABLED, one
  // that is here without a handler gives "Unknown tool". "fail" gets its handler only in the tests
  // that use it.
  std::set<std::string> enabled{"echo", "fail", "mcp", "skills", "Skills", "MCP", "docs__search"};
  // Empty unless a test fills it; run then leaves the turn's manager as the turn made it.
  std::optional<mcp::McpServerManager> servers;
  // Atomic because a handler can still be running on another thread when run has already returned,
  // as in the stop test.
  std::atomic<int> dispatched{0};
  std::mutex items_mutex;
  std::vector<infra::IpcJson> items;
  ToolHandlers handlers;  // the registry of every call `run` makes

  ToolCallPhase() {
    // Keeps the whole payload, so tests find the request id at the top level and the item itself
    // under "progress".
    events.listen(std::string(ostrel::app::chat_progress_event), [this](const infra::IpcJson& payload) {
      std::lock_guard lock(items_mutex);
      items.push_back(payload);
    });
    // "echo" answers with its input; every other test tool says which it was.
    register_tool("echo", [](const ToolCallContext& c) -> std::expected<Json, std::string> { return c.call.input; });
    // Names that differ only in case are tools of their own here. The answer repeats the called
    // name, which shows which handler was reached.
    for (const char* name : {"mcp", "skills", "Skills", "MCP", "docs__search"})
      register_tool(name, [](const ToolCallContext& c) -> std::expected<Json, std::string> {
        return Json{{"ran", c.call.name}};
      });
  }

  // Replaces an earlier handler of the same name, which is how tests swap out "echo". The wrapper
  // counts before it calls the handler, so a call that fails or hangs is counted too.
  void register_tool(const std::string& name, ToolHandler handler) {
    handlers.insert_or_assign(name, [this, handler = std::move(handler)](const ToolCallContext& c) {
      ++dispatched;
      return handler(c);
    });
  }

  // One call as step 3 of a turn that holds the fixture's state; the turn's
  // session goes back to the fixture afterwards.
  std::expected<ToolCallPhaseOutcome, std::string> run(const llm::ToolUseRequest& call) {
    const app::ChatRequest request;
    // The token belongs to the fixture's stop source, so a test stops this turn through
    // stop.request_stop().
    ChatTurn turn{.app = app, .manager = manager, .request_id = "r1", .token = stop_token, .request = request};
    turn.session_id = "s1";
    // Until the session is moved back below, the fixture's own session is a moved-from object. A
    // handler must therefore use c.session, not the fixture's member.
    turn.session = std::move(session);
    turn.tool_calls.loop_failures = loop_guard;
    McpTurnState& mcp = *feature_state<McpTurnState>(turn, "mcp");
    mcp.discovery = discovery_guard;
    turn.conversation.assign(messages);
    turn.tools = tools;
    if (servers) mcp.manager = *servers;
    // Built anew for each call, so tools registered or enabled since the last run count. Shared
    // ownership can keep the registry alive for a handler that outlasts this function.
    auto context = std::make_shared<const ToolTurnContext>(
        ToolTurnContext{.tools = test_support::registry_of(handlers), .enabled = enabled});
    auto outcome = execute_tool_call_phase(turn, std::move(context), call, 3);
    // Done for a failed outcome as well, since the stop test reads the session after an error.
    session = std::move(turn.session);
    return outcome;
  }

  // Returns a copy taken under the lock, so a caller can walk it while the listener may still add
  // items.
  std::vector<infra::IpcJson> progress() {
    std::lock_guard lock(items_mutex);
    return items;
  }

  std::stop_token stop_token = stop.get_token();
};

// The stored artifact keeps the fingerprint of the result the tool gave, not
// of the result enrichment makes of it later in the step.
TEST_F(ToolCallPhase, TheResultsSchemaFingerprintIsKeptAsTheToolGaveIt) {
  // "echo" returns its arguments, so what is written as the call's input here stands for the
  // tool's result.
  auto outcome = run({"c1", "echo", j(R"({"schema_fingerprint": "00ff", "rows": [1]})")});
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->schema_fingerprint, "00ff");
  // A blank fingerprint counts as none, the same as a missing one.
  EXPECT_EQ(run({"c2", "echo", j(R"({"schema_fingerprint": " ", "rows": [1]})")})->schema_fingerprint, std::nullopt);
  EXPECT_EQ(run({"c3", "echo", j(R"({"rows": [1]})")})->schema_fingerprint, std::nullopt);
}

TEST_F(ToolCallPhase, CallsWithoutUsableArgumentsAreRejectedWithoutRunning) {
  struct Case {
    const char* input;
    const char* reason;
    // Whether an "executing" item is expected; every row here expects none.
    bool announced;
  };
  // JSON that is not an object gives "malformed_empty". An object carrying the malformed marker
  // gives "malformed", even though it also has an ordinary argument.
  for (const auto& c : std::vector<Case>{
           {"null", "malformed_empty", false},
           {R"("text")", "malformed_empty", false},
           {"5", "malformed_empty", false},
           {"[1]", "malformed_empty", false},
           {R"({"__malformed_tool_call": true, "__reason": "invalid_or_truncated_tool_arguments", "path": "a"})",
            "malformed", false},
       }) {
    items.clear();
    auto outcome = run({"c1", "echo", j(c.input)});
    ASSERT_TRUE(outcome) << c.input;
    EXPECT_EQ(outcome->blocked_reason, c.reason) << c.input;
    EXPECT_TRUE(outcome->is_error);
    EXPECT_EQ(outcome->schema_fingerprint, std::nullopt);
    EXPECT_EQ(progress().empty(), !c.announced) << c.input;
  }
  // The counter was not reset in the loop, so this covers all five rows at once.
  EXPECT_EQ(dispatched, 0);
  EXPECT_EQ(run({"c1", "echo", j("[1]")})->result, j(R"({"error": "Tool call rejected - empty or missing arguments"})"));

  // An object with nothing in it (after its nulls are dropped) is a call without arguments: it runs.
  for (const char* input : {"{}", R"({"a": null})"}) {
    items.clear();
    auto outcome = run({"c2", "echo", j(input)});
    ASSERT_TRUE(outcome) << input;
    EXPECT_EQ(outcome->blocked_reason, std::nullopt) << input;
    EXPECT_FALSE(outcome->is_error) << input;
    EXPECT_FALSE(progress().empty()) << input << ": the call is announced";
  }
  // The rejected calls above added nothing, so the two object inputs alone make 2.
  EXPECT_EQ(dispatched, 2);
}

TEST_F(ToolCallPhase, MalformedCallGetsARetryableRejectionFromItsMarkers) {
  // "files" is neither enabled nor registered in this fixture, yet the answer is the malformed
  // rejection: that check comes before the tool is looked up.
  auto outcome = run({"c9", "files", j(R"({"__malformed_tool_call": true, "__reason": "invalid_arguments",
      "__provider": "anthropic", "__tool_name": "files", "__action_hint": "WRITE", "__path_hint": "out.html",
      "__repaired": false, "raw_arguments_len": 9000, "raw_arguments_preview": "{..."})")});
  ASSERT_TRUE(outcome);
  const Json& r = outcome->result;
  EXPECT_EQ(r["error"], "Tool call rejected - malformed arguments");
  // The one "__reason" marker fills both reason and category.
  EXPECT_EQ(r["reason"], "invalid_arguments");
  EXPECT_EQ(r["category"], "invalid_arguments");
  EXPECT_EQ(r["retryable"], true);
  EXPECT_EQ(r["repaired"], false);
  EXPECT_EQ(r["action_hint"], "WRITE");
  EXPECT_EQ(r["path_hint"], "out.html");
  EXPECT_EQ(r["provider"], "anthropic");
  EXPECT_EQ(r["raw_arguments_len"], 9000);
  // The call had no such marker, so the field is left out instead of being given a default.
  EXPECT_FALSE(r.contains("strict_fallback_used"));
  // A files write gets the chunked-write advice, not the short retry hint.
  EXPECT_NE(r["hint"].get<std::string>().find("files action='begin_write'"), std::string::npos) << r["hint"];

  // A marker that is false (or not a bool) is an ordinary argument.
  auto ordinary = run({"c2", "echo", j(R"({"__malformed_tool_call": false, "x": 1})")});
  ASSERT_TRUE(ordinary);
  EXPECT_EQ(ordinary->blocked_reason, std::nullopt);
  EXPECT_FALSE(ordinary->is_error);
}

TEST_F(ToolCallPhase, RunsTheToolOnStrippedArgumentsAndReturnsItsValue) {
  auto outcome = run({"c1", "echo", j(R"({"q": "x", "limit": null})")});
  ASSERT_TRUE(outcome);
  // The null "limit" is dropped before the handler sees the arguments, so the echo shows only "q".
  EXPECT_EQ(outcome->result, j(R"({"q": "x"})"));
  // The outcome carries the stripped call, not the one that was passed in.
  EXPECT_EQ(outcome->tool_use.input, j(R"({"q": "x"})"));
  EXPECT_FALSE(outcome->is_error);
  EXPECT_EQ(outcome->blocked_reason, std::nullopt);
  EXPECT_EQ(outcome->semantic_kind, std::nullopt);

  auto items = progress();
  // One call gives one item, the "executing" one; the phase emits no second item when the tool
  // ends.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["request_id"], "r1");
  const auto& item = items[0]["progress"];
  EXPECT_EQ(item["type"], "tool");
  EXPECT_EQ(item["status"], "executing");
  EXPECT_EQ(item["toolName"], "echo");
  EXPECT_EQ(item["toolCallId"], "c1");
  EXPECT_EQ(item["step"], 3);
  EXPECT_EQ(item["args"], j(R"({"q": "x"})"));
  EXPECT_GT(item["timestamp"].get<std::uint64_t>(), 0u);
  EXPECT_FALSE(item.contains("mcpServerName"));
}

TEST_F(ToolCallPhase, DispatcherErrorsGoBackToTheModelAsStructuredErrors) {
  std::string answer;
  // Captures answer by reference, so each row sets its error text without registering the tool
  // again.
  register_tool("fail", [&](const ToolCallContext&) -> std::expected<Json, std::string> {
    return std::unexpected(answer);
  });
  struct Case {
    std::string name;
    std::string error;
    Json result;
  };
  // Plain error text is wrapped as {"error": text}. Text that is itself a JSON object is kept with
  // its fields, and "error" is added from its reason, here "bad".
  for (const auto& c : std::vector<Case>{
           {"fail", "MCP_TOOL_UNAVAILABLE: server docs is not running", j(R"({"error":
               "MCP_TOOL_UNAVAILABLE: server docs is not running"})")},
           {"fail", R"({"error_code": "RUNTIME_ARGS_INVALID", "reason": "bad", "retryable": true})",
            j(R"({"error_code": "RUNTIME_ARGS_INVALID", "reason": "bad", "retryable": true, "error": "bad"})")},
           {"unregistered", "", j(R"({"error": "Unknown tool: unregistered"})")},
           {"not_enabled", "", j(R"({"error": "TOOL_DISABLED: 'not_enabled'"})")},
       }) {
    answer = c.error;
    // Enabling the name takes the call past the TOOL_DISABLED check, so it fails at the handler
    // lookup. "not_enabled" stays out and fails at the first check.
    if (c.name == "unregistered") enabled.insert(c.name);
    auto outcome = run({"c1", c.name, j(R"({"x": 1})")});
    ASSERT_TRUE(outcome) << c.name;
    EXPECT_TRUE(outcome->is_error);
    // An error from running a tool is not a block, so is_error is set while the blocked reason
    // stays empty.
    EXPECT_EQ(outcome->blocked_reason, std::nullopt);
    EXPECT_EQ(outcome->result, c.result) << c.error;
  }
}

TEST_F(ToolCallPhase, CancellationEndsThePhaseWithTheCancelledError) {
  register_tool("fail", [](const ToolCallContext&) -> std::expected<Json, std::string> {
    // This one error text ends the phase, where other handler errors become a result for the
    // model.
    return std::unexpected("E_REQUEST_CANCELLED");
  });
  auto from_tool = run({"c1", "fail", j(R"({"x": 1})")});
  ASSERT_FALSE(from_tool);
  EXPECT_EQ(from_tool.error(), "E_REQUEST_CANCELLED");
  // No stop was requested, so the handler's text alone was enough to cancel.
  EXPECT_FALSE(stop.stop_requested());

  // Stopped before the call: nothing announced, nothing run.
  dispatched = 0;
  items.clear();
  // A stop source cannot be reset, so the stopped case has to come last in this test.
  stop.request_stop();
  auto before = run({"c2", "echo", j(R"({"x": 1})")});
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error(), "E_REQUEST_CANCELLED");
  EXPECT_EQ(dispatched, 0);
  EXPECT_TRUE(progress().empty());
}

TEST_F(ToolCallPhase, AStopEndsTheWaitForAToolThatIgnoresIt) {
  std::promise<void> started;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> finished{false};
  // The handler outlives run and uses the test's locals by reference, so the test must wait for
  // finished before it returns.
  register_tool("echo", [&](const ToolCallContext& c) -> std::expected<Json, std::string> {
    c.session.turn_source_refs.push_back("changed by the abandoned call");
    started.set_value();
    released.wait();  // never looks at the stop token
    c.app.events.emit(ostrel::app::chat_progress_event, infra::IpcJson{{"late", true}});
    // Set after the emit, so once the test sees it, the late event has already been sent.
    finished = true;
    return Json{{"late", true}};
  });
  std::thread stopper([&] {
    // Waits until the handler is running. An earlier stop would end the phase before the call and
    // leave the wait untested.
    started.get_future().wait();
    stop.request_stop();
  });
  auto outcome = run({"c1", "echo", j(R"({"x": 1})")});
  stopper.join();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "E_REQUEST_CANCELLED");
  // The handler is still held at this point, as release is only set further down, so run came back
  // without it.
  EXPECT_FALSE(finished);
  EXPECT_TRUE(session.turn_source_refs.empty());  // the turn's state saw nothing of it

  // Removes the "executing" item of the call, so anything found later can only come from the
  // abandoned handler.
  items.clear();
  release.set_value();
  while (!finished) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(progress().empty());  // nothing of the abandoned call reaches the windows
}

TEST_F(ToolCallPhase, ToolChangesToItsPartOfTheSessionStateReachTheTurnAndTheRestStays) {
  session.title = "kept by the turn";
  session.skill_doc_cache["docs"] = {};
  // Writes two session fields and leaves title and skill_doc_cache alone; the checks below need
  // the first two changed and the others as the test set them.
  register_tool("echo", [](const ToolCallContext& c) -> std::expected<Json, std::string> {
    c.session.turn_source_refs.push_back("set by the tool");
    c.session.mcp_capability_issues["docs"] = "auth";
    return Json{{"ok", true}};
  });
  ASSERT_TRUE(run({"c1", "echo", j(R"({"x": 1})")}));
  EXPECT_EQ(session.turn_source_refs, std::vector<std::string>{"set by the tool"});
  EXPECT_EQ(session.mcp_capability_issues.at("docs"), "auth");
  EXPECT_EQ(session.title, "kept by the turn");
  EXPECT_TRUE(session.skill_doc_cache.contains("docs"));
}

TEST_F(ToolCallPhase, ExecutingItemShowsSafeDisplayArguments) {
  servers.emplace(std::vector<mcp::McpServerInfo>{mcp::McpServerInfo{
      .name = "docs", .tools = {mcp::McpToolSnapshot{"search", "docs__search", "", "discovery"}}, .tool_count = 1}});
  struct Case {
    const char* name;
    const char* input;
    std::function<void(const infra::IpcJson&)> check;
  };
  for (const auto& c : std::vector<Case>{
           {"MCP", R"({"action": "install", "bearer_token": "sk-secret", "headers": {"X-Key": "k1"},
               "env": {"API_KEY": "k2"}, "url": "https://user:pw@mcp.example.com:8443/v1?token=t"})",
            [](const infra::IpcJson& item) {
              // Searches the whole item as text, so a secret that turned up outside args would be
              // found too.
              const auto text = infra::json_dump(item);
              for (const char* secret : {"sk-secret", "k1", "k2", "pw", "token=t"})
                EXPECT_EQ(text.find(secret), std::string::npos) << secret;
              // User info and query are cut from the address, while host, port and path stay.
              EXPECT_EQ(item["args"]["url"], "https://mcp.example.com:8443/v1");
              EXPECT_EQ(item["args"]["headers"]["X-Key"], "[redacted]");
            }},
           {"skills", R"({"action": " install ", "package": "p.zip"})",
            [](const infra::IpcJson& item) {
              // The action was sent with spaces around it and is trimmed before the kind is
              // chosen.
              EXPECT_EQ(item["args"]["operation_kind"], "install");
              EXPECT_EQ(item["args"]["phase_family"], "package");
              EXPECT_EQ(item["args"]["presentation_role"], "stage");
              EXPECT_EQ(item["args"]["attempt_id"], "c1");
            }},
           {"Skills", R"({"action": "Install"})",
            [](const infra::IpcJson& item) {
              EXPECT_FALSE(item["args"].contains("operation_kind")) << "the kind is compared exactly";
              EXPECT_EQ(item["args"]["phase_family"], "mutation");
            }},
           {"docs__search", R"({"q": "x"})",
            [](const infra::IpcJson& item) {
              EXPECT_EQ(item["mcpServerName"], "docs");
              EXPECT_EQ(item["mcpOriginalName"], "search");
              EXPECT_EQ(item["mcpRole"], "discovery");
            }},
       }) {
    items.clear();
    auto outcome = run({"c1", c.name, j(c.input)});
    ASSERT_TRUE(outcome) << c.name;
    EXPECT_EQ(outcome->result, (Json{{"ran", c.name}}));
    auto shown = progress();
    ASSERT_EQ(shown.size(), 1u) << c.name;
    // Hands over the inner item, so the checks start at args and not at the request id.
    c.check(shown[0]["progress"]);
  }
  EXPECT_EQ(run({"c1", "docs__search", j(R"({"q": "x"})")})->resolved_mcp_call->server_name, "docs");
}

TEST_F(ToolCallPhase, GuardBlocksComeBeforeTheMalformedCheckAndNeverRun) {
  servers.emplace(std::vector<mcp::McpServerInfo>{
      mcp::McpServerInfo{.name = "hub",
                    .tools = {mcp::McpToolSnapshot{"search", "hub__search", "", "discovery"},
                              // Runs the inner tool named under "tool_name": the hub is a broker.
                              mcp::McpToolSnapshot{"run", "hub__run", "", "execute",
                                                   Json{{"properties", {{"tool_name", {{"type", "string"}}}}}}}},
                    .tool_count = 2}});
  enabled.insert("hub__search");
  // Registered so that a call slipping past a guard would reach a handler and raise dispatched
  // above 0.
  register_tool("hub__search", [](const ToolCallContext&) -> std::expected<Json, std::string> { return Json{}; });
  struct Case {
    bool loop, discovery, malformed;
    const char* reason;
  };
  // The rows fix the order loop guard, discovery guard, malformed check: with all three set the
  // reason is "tool_loop", and "malformed" shows only when both guards are clear.
  for (const auto& c : std::vector<Case>{{true, true, true, "tool_loop"},
                                         {true, false, false, "tool_loop"},
                                         {false, true, true, "mcp_discovery"},
                                         {false, true, false, "mcp_discovery"},
                                         {false, false, true, "malformed"}}) {
    SCOPED_TRACE(c.reason);
    items.clear();
    dispatched = 0;
    // The guards live in the fixture, so an entry from the previous row would block this one too.
    loop_guard.clear();
    discovery_guard = {};
    llm::ToolUseRequest call{"c1", "hub__search",
                             c.malformed ? j(R"({"__malformed_tool_call": true, "__reason": "truncated", "q": "a"})")
                                         : j(R"({"q": "a"})")};
    // The key is computed from the call itself, so the call must be built first. A count of 5
    // under it is enough to block.
    if (c.loop) loop_guard[loop_guard_key_for_tool(call)] = 5;
    if (c.discovery) discovery_guard.discovery_calls = 10;
    auto outcome = run(call);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->blocked_reason, c.reason);
    EXPECT_TRUE(outcome->is_error);
    EXPECT_EQ(dispatched, 0);
    // A malformed call is never announced; a well-formed blocked one is.
    auto shown = progress();
    // The malformed marker decides this even when a guard gave the reason: the first row is
    // blocked as "tool_loop" and still shows 0 items.
    ASSERT_EQ(shown.size(), c.malformed ? 0u : 1u);
    if (!c.malformed) {
      EXPECT_EQ(shown[0]["progress"]["status"], "executing");
    }
  }
}

}  // namespace
}  // namespace ostrel::chat
