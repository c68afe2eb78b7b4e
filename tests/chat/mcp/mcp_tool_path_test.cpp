// The MCP path of the dispatcher against an in-memory server registry: its
// refusals in order, the call reached, and the session's bookkeeping of
// failures a retry cannot fix.
#include <gtest/gtest.h>

#include "mcp/mcp_planning/mcp_capability_issues.hpp"
#include "mcp/mcp_planning/mcp_planning_profile.hpp"
#include "chat/builtin_turn_features.hpp"
#include "chat/mcp/mcp_tool_path.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "infra/ipc/event_emitter.hpp"
#include "mcp/transport/mcp_transport_calls.hpp"
#include "llm/structured_tool_error.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

// What the transport answers for the hub's address, where nothing listens:
// the dispatcher must pass it back unchanged.
// The connection error without curl's "after N ms", which varies from call to call.
std::string without_timing(const std::string& error) { return error.substr(0, error.find(" after ")); }

// Makes the call directly, past the dispatcher, so the expected text comes from the library in use
// and not from a fixed string. The error is read without a check, so the call has to fail: nothing
// may listen at that port.
std::string transport_failure() {
  return without_timing(mcp::perform_transport_tool_call("hub",
                                                         runtime::McpStreamableHttpTransport{.url = "http://127.0.0.1:9/mcp"},
                                                         "run_tool", infra::Json::object(), "probe", {}, {})
                            .error());
}

mcp::McpServerInfo hub_server() {
  mcp::McpServerInfo server;
  server.name = "hub";
  // Must stay the address used in `transport_failure`, because the connection error that the tests
  // compare depends on it.
  server.transport = runtime::McpStreamableHttpTransport{.url = "http://127.0.0.1:9/mcp"};
  // No inspect or discovery tool, so no broker: the broker preflight passes
  // calls through and the capability rules are seen on their own.
  server.tools = {{.name = "search_tools", .alias = "hub__search_tools", .mcp_role = "unknown"},
                  {.name = "run_tool", .alias = "hub__run_tool", .mcp_role = "execute"}};
  return server;
}

class McpPath : public ::testing::Test {
 protected:
  std::expected<Json, std::string> call(const std::string& name, Json input) {
    return execute_tool({.app = app,
                         .manager = manager,
                         .session_id = "s1",
                         .session = session,
                         .call = {"c1", name, std::move(input)},
                         .request_id = "r1",
                         .turn = turn,
                         .step = 1},
                        {name});
  }
  // Gives nothing for a success, so a case can compare codes without first asking which kind of
  // answer it has.
  std::optional<std::string> code_of(const std::expected<Json, std::string>& answer) {
    return answer ? std::nullopt : llm::extract_runtime_error_code(answer.error());
  }

  infra::EventEmitter events;
  ChatApp app{events, nullptr, std::make_shared<const TurnFeatures>(builtin_turn_features())};
  ChatManager manager;
  runtime::SessionState session;
  ToolTurnContext turn;
  // Supplies a registry with just the hub for as long as the fixture lives, so no stored server
  // list is needed.
  ScopedMcpServerManagerFactory servers{[] { return mcp::McpServerManager({hub_server()}); }};
};

TEST_F(McpPath, AnAliasNoHandlerAnswersReachesTheServerCallAndItsErrorComesBackUnchanged) {
  auto answer = call("hub__run_tool", Json{{"tool_name", "translate"}, {"text", "hi"}});
  ASSERT_FALSE(answer);
  // Both sides lose their timing before they are compared. A text without ` after ` is left whole,
  // because `substr` with `npos` takes everything.
  EXPECT_EQ(without_timing(answer.error()), transport_failure());
  EXPECT_TRUE(session.mcp_capability_issues.empty()) << "an unrecognised failure blocks nothing";
}

TEST_F(McpPath, RefusalsBeforeTheCallComeInTheirOrder) {
  // The key joins server, role and inner tool in lower case. Setting it by hand stands for an
  // earlier call in this session whose failure was remembered.
  session.mcp_capability_issues["hub::execute::translate"] = "Module not found: argos";
  struct Case {
    std::string what;
    std::string name;
    Json input;
    std::string error_or_code;
  };
  // The order shows in the second case: `name` gives the blocked `translate`, yet the outer alias
  // in `tool_name` is reported first. Trimming and case folding come before both checks, so `
  // MCP_other__run ` is still seen as an alias and ` Translate ` still matches the blocked key.
  const std::vector<Case> cases = {
      {"no server offers the name", "hub__missing", Json::object(), "Unknown tool: hub__missing"},
      {"an outer alias as the inner tool, even for a blocked key", "hub__run_tool",
       Json{{"tool_name", " MCP_other__run "}, {"name", "translate"}}, "MCP_META_TOOL_MISUSE"},
      {"a capability blocked earlier in the session", "hub__run_tool", Json{{"tool_name", " Translate "}},
       "MCP_TOOL_UNAVAILABLE"},
      {"the inner tool taken from name", "hub__run_tool", Json{{"name", "translate"}}, "MCP_TOOL_UNAVAILABLE"},
      {"another inner tool reaches the server", "hub__run_tool", Json{{"tool_name", "summarise"}},
       transport_failure()},
      {"a tool that is not an execute tool has no capability key", "hub__search_tools", Json{{"tool_name", "translate"}},
       transport_failure()},
  };
  for (const auto& c : cases) {
    auto answer = call(c.name, c.input);
    ASSERT_FALSE(answer) << c.what;
    const auto code = code_of(answer);
    // One column holds either a code or a full text. The code is compared only when it is the
    // expected one; otherwise the error text is, so a mismatch prints the whole message.
    EXPECT_EQ(code && *code == c.error_or_code ? *code : without_timing(answer.error()), c.error_or_code) << c.what;
  }
  // Looks inside the refusal: its reason is the text stored in the session at the start, which
  // shows that it was answered from there and not by the server.
  const Json blocked = Json::parse(call("hub__run_tool", Json{{"tool_name", "translate"}}).error());
  EXPECT_EQ(blocked["reason"], "Module not found: argos");
  EXPECT_EQ(blocked["hint"],
            "This capability is unavailable in the current MCP environment. Use discovery/inspect tools or choose a "
            "different executable tool.")
      << "the remembered failure keeps its category's guidance";
  EXPECT_EQ(blocked.size(), 5u) << "no extra fields";
}

TEST_F(McpPath, ARegistryThatCannotBeCreatedEndsTheCall) {
  // Declared after the fixture's factory and destroyed before it, so it takes over for this test
  // only. Its error is passed on behind a fixed prefix, and no server is looked up.
  ScopedMcpServerManagerFactory broken{
      []() -> std::expected<mcp::McpServerManager, std::string> { return std::unexpected("disk gone"); }};
  EXPECT_EQ(call("hub__run_tool", Json::object()).error(), "Failed to initialize MCP server manager: disk gone");
}

TEST(McpCapabilityBookkeeping, FailuresARetryCannotFixBlockTheirCapabilityAndOthersPassUnchanged) {
  const std::optional<std::string> key = "hub::execute::translate";
  struct Case {
    std::string what;
    std::optional<std::string> key;
    std::expected<Json, std::string> outcome;
    bool blocks;
    std::optional<std::string> error_code;  // of the answer; none for a success or an unchanged text
  };
  // To the transport this is a success, since a value came back; only `isError` and the text
  // inside `content` reveal the failure.
  const Json failed_result{
      {"isError", true},
      {"content", Json::array({{{"type", "text"}, {"text", "ModuleNotFoundError: module not found: 'x'"}}})}};
  // Blocking needs both a recognised failure and a key to store it under. Take away either one and
  // the outcome must pass through as it was, even an error result that would otherwise be turned
  // into a refusal.
  const std::vector<Case> cases = {
      {"recognised failure", key, std::unexpected(std::string("ModuleNotFoundError: module not found: 'x'")), true,
       "MCP_TOOL_UNAVAILABLE"},
      {"recognised failure without a key", std::nullopt, std::unexpected(std::string("module not found: 'x'")), false,
       std::nullopt},
      {"unrecognised failure", key, std::unexpected(std::string("connection reset")), false, std::nullopt},
      {"an error result that reveals an issue", key, failed_result, true, "MCP_TOOL_UNAVAILABLE"},
      {"an error result that reveals an issue without a key", std::nullopt, failed_result, false, std::nullopt},
      {"a plain success", key, Json{{"content", Json::array()}}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new session for each case, or a key blocked by one case would still be there in the next.
    runtime::SessionState session;
    auto answer = settle_mcp_capability_outcome(session, c.key, c.outcome);
    // Looks for the outer `key`, not `c.key`: the latter is empty in some cases and must not be
    // dereferenced.
    EXPECT_EQ(session.mcp_capability_issues.contains(*key), c.blocks) << c.what;
    // An answer has a value only if the outcome had one and no code is expected. The failed result
    // with a key goes in as a value and comes out as an error.
    EXPECT_EQ(answer.has_value(), c.outcome.has_value() && !c.error_code) << c.what;
    if (c.error_code) {
      const Json error = Json::parse(answer.error());
      EXPECT_EQ(error["error_code"], *c.error_code) << c.what;
      // The same reason is expected from both routes, whether the text arrived as an error or was
      // taken out of the result's content.
      EXPECT_EQ(error["reason"], "ModuleNotFoundError: module not found: 'x'") << c.what;
      EXPECT_EQ(error["hint"],
                "This capability is unavailable in the current MCP environment. Use discovery/inspect tools or choose "
                "a different executable tool.")
          << c.what;
      // The stored text equals the reason given now, which lets a later refusal in the session
      // repeat it.
      EXPECT_EQ(session.mcp_capability_issues.at(*key), error["reason"]) << c.what;
    } else if (!c.outcome) {
      EXPECT_EQ(answer.error(), c.outcome.error()) << c.what;
    } else {
      EXPECT_EQ(*answer, *c.outcome) << c.what;
    }
  }
}

TEST(McpCapabilityKey, OnlyExecuteToolsHaveOneNamedByTheInnerTool) {
  const Json arguments{{"tool_name", " Translate "}};
  using mcp::McpToolRole;
  // Server and inner tool are trimmed and put in lower case, so spellings such as ` Hub ` and
  // `hub` share one entry. The outer name `run` does not appear once the arguments name an inner
  // tool.
  EXPECT_EQ(mcp::build_mcp_capability_cache_key(" Hub ", McpToolRole::execute, "run", arguments), "hub::execute::translate");
  // With no inner tool in the arguments, the tool's own name takes its place, also in lower case.
  EXPECT_EQ(mcp::build_mcp_capability_cache_key("hub", McpToolRole::execute, "Run", Json::object()), "hub::execute::run");
  EXPECT_EQ(mcp::build_mcp_capability_cache_key("hub", McpToolRole::execute, "run", Json{{"name", "Sum"}}),
            "hub::execute::sum");
  EXPECT_EQ(mcp::build_mcp_capability_cache_key("hub", McpToolRole::inspect, "run", arguments), std::nullopt);
  // Misuse takes an `mcp_` prefix and a double underscore together, and only in `tool_name`. Each
  // of the three refusals below lacks one of these: the prefix, the double underscore, or the
  // right member.
  EXPECT_TRUE(mcp::is_mcp_meta_tool_name_misuse(Json{{"tool_name", "mcp_hub__run"}}));
  EXPECT_FALSE(mcp::is_mcp_meta_tool_name_misuse(Json{{"tool_name", "hub__run"}}));
  EXPECT_FALSE(mcp::is_mcp_meta_tool_name_misuse(Json{{"tool_name", "mcp_translate"}}));
  EXPECT_FALSE(mcp::is_mcp_meta_tool_name_misuse(Json{{"name", "mcp_hub__run"}}));
}

}  // namespace
}  // namespace ostrel::chat
