/*
 * Drives `execute_tool` with hand-made tool registries and checks the MCP install redaction on
 * plain JSON. For the dispatcher, a fixture keeps one turn context across calls, a test puts a
 * registry into that turn, and the handler's answer or the error text shows which check decided.
 * The redaction tests need no fixture: they compare a payload or a URL with the form expected
 * after the call.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "mcp/mcp_install/mcp_install_redaction.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "chat/tool_calls/tool_registry_fixture.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

struct Dispatcher : ::testing::Test {
  infra::EventEmitter events;
  ChatApp app{events};
  ChatManager manager;
  runtime::SessionState session;
  ToolTurnContext turn{.preferred_ui_language = "ja", .chat_model = "m1", .requested_model = std::nullopt};

  // A call has to pass two gates: its name must be in `enabled`, and the turn's registry must hold
  // a handler for it. The first is an argument here; the second is whatever the test has put into
  // `turn.tools`.
  std::expected<Json, std::string> call(const std::string& name, const std::set<std::string>& enabled) {
    return execute_tool({.app = app,
                         .manager = manager,
                         .session_id = "s1",
                         .session = session,
                         .call = {"c1", name, Json::object()},
                         .request_id = "r1",
                         .turn = turn,
                         .step = 4},
                        enabled);
  }
};

TEST_F(Dispatcher, TheTurnsRegistryRunsItsHandlerAndATurnWithoutItDoesNot) {
  // The inner lambda copies `text`, since the handler runs after `answer_with` has returned. It
  // echoes the language and step, so an equal answer also shows that the turn's context reached
  // the handler.
  auto answer_with = [](std::string text) {
    return [text](const ToolCallContext& c) -> std::expected<Json, std::string> {
      return Json{{"by", text}, {"lang", *c.turn.preferred_ui_language}, {"step", c.step}};
    };
  };
  turn.tools = test_support::registry_of({{"probe", answer_with("first")}});
  EXPECT_EQ(*call("probe", {"probe"}), (Json{{"by", "first"}, {"lang", "ja"}, {"step", 4}}));
  turn.tools = test_support::registry_of({{"probe", answer_with("second")}});
  EXPECT_EQ(call("probe", {"probe"})->at("by"), "second");
  turn.tools = test_support::registry_of({{"other", answer_with("other")}});
  EXPECT_EQ(call("probe", {"probe"}).error(), "Unknown tool: probe");
  turn.tools = nullptr;
  EXPECT_EQ(call("probe", {"probe"}).error(), "Unknown tool: probe");
}

TEST_F(Dispatcher, RefusesNamesNotEnabledExactlyAndTurnsThrowsIntoErrors) {
  turn.tools = test_support::registry_of({{"boom", [](const ToolCallContext&) -> std::expected<Json, std::string> {
                                             throw std::runtime_error("disk full");
                                           }}});
  EXPECT_EQ(call("boom", {}).error(), "TOOL_DISABLED: 'boom'");
  // A name in another case or with a leading space does not enable `boom`. The handler throws, so
  // `TOOL_DISABLED` in place of `disk full` shows that it was not run.
  EXPECT_EQ(call("boom", {"Boom", " boom"}).error(), "TOOL_DISABLED: 'boom'");
  EXPECT_EQ(call("boom", {"boom"}).error(), "disk full");
}

TEST(McpInstallRedaction, AnInstallHidesItsTopLevelSecretsAndOtherCallsStayAsTheyAre) {
  const Json install{{"action", " install "},
                     {"bearer_token", nullptr},
                     {"headers", {{"X-Key", "k1"}}},
                     {"env", "A=v"},
                     {"url", "https://user:pw@mcp.example.com:8443/v1/sse?token=t#frag"},
                     {"server", {{"bearer_token", "nested"}}}};
  Json expected = install;
  // The token is null and is still replaced: the key being there decides, not its value.
  expected["bearer_token"] = "[redacted]";
  expected["headers"]["X-Key"] = "[redacted]";
  expected["url"] = "https://mcp.example.com:8443/v1/sse";
  EXPECT_EQ(mcp::redact_mcp_install_payload(install), expected);

  Json capitalised = install;
  capitalised["action"] = "Install";
  expected["action"] = "Install";
  EXPECT_EQ(mcp::redact_mcp_install_payload(capitalised), expected);

  // Another action, a number as action, no action, and payloads that are not objects: these come
  // back equal, and none may throw.
  for (const Json& unchanged : {Json{{"action", "enable"}, {"url", "https://h/p?q=1"}, {"bearer_token", "t"}},
                                Json{{"action", 1}, {"bearer_token", "t"}}, Json{{"bearer_token", "t"}},
                                Json::array({"install"}), Json("text")})
    EXPECT_EQ(mcp::redact_mcp_install_payload(unchanged), unchanged);
}

TEST(McpInstallRedaction, UrlSummaries) {
  struct Case {
    const char* url;
    const char* summary;
  };
  // User info, query and fragment go, and a URL without a path gets `/`.
  for (const auto& c : std::vector<Case>{{"https://h.example/a?b=c#d", "https://h.example/a"},
                                         {"https://u:p@h.example", "https://h.example/"},
                                         {"not a url?key=1", "not a url?key=1"},
                                         {"not a url with u:p@host", "<unparsable URL>"}})
    EXPECT_EQ(mcp::summarize_mcp_url(c.url), c.summary) << c.url;
}

}  // namespace
}  // namespace ostrel::chat
