#include <gtest/gtest.h>

#include <stdexcept>

#include "chat/seams/evidence_units.hpp"
#include "chat/seams/mcp_install_redaction.hpp"
#include "chat/seams/tool_dispatcher.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

struct Dispatcher : ::testing::Test {
  infra::EventEmitter events;
  ChatApp app{events};
  ChatManager manager;
  runtime::SessionState session;
  ToolTurnContext turn{.preferred_ui_language = "ja", .chat_model = "m1", .requested_model = std::nullopt};

  std::expected<Json, std::string> call(const std::string& name, const std::set<std::string>& enabled) {
    return execute_tool(app, manager, "s1", session, {"c1", name, Json::object()}, enabled, "r1", turn, 4, {});
  }
};

TEST_F(Dispatcher, ScopedHandlersRestoreWhatTheyReplaced) {
  auto answer_with = [](std::string text) {
    return [text](const ToolCallContext& c) -> std::expected<Json, std::string> {
      return Json{{"by", text}, {"lang", *c.turn.preferred_ui_language}, {"step", c.step}};
    };
  };
  {
    ScopedToolHandler outer("probe", answer_with("outer"));
    {
      ScopedToolHandler inner("probe", answer_with("inner"));
      EXPECT_EQ(call("probe", {"probe"})->at("by"), "inner");
    }
    EXPECT_EQ(*call("probe", {"probe"}), (Json{{"by", "outer"}, {"lang", "ja"}, {"step", 4}}));
  }
  EXPECT_EQ(call("probe", {"probe"}).error(), "Unknown tool: probe");
}

TEST_F(Dispatcher, RefusesNamesNotEnabledExactlyAndTurnsThrowsIntoErrors) {
  ScopedToolHandler thrower("boom", [](const ToolCallContext&) -> std::expected<Json, std::string> {
    throw std::runtime_error("disk full");
  });
  EXPECT_EQ(call("boom", {}).error(), "TOOL_DISABLED: 'boom'");
  EXPECT_EQ(call("boom", {"Boom", " boom"}).error(), "TOOL_DISABLED: 'boom'");
  EXPECT_EQ(call("boom", {"boom"}).error(), "disk full");
}

TEST(McpInstallRedaction, HidesSecretsAndLeavesOtherCallsAlone) {
  const Json nested{{"action", "install"},
                    {"server", {{"bearer_token", "t0"}, {"env", {{"A", "v"}}}, {"url", "http://h/p"}}}};
  EXPECT_EQ(redact_mcp_install_payload(nested),
            (Json{{"action", "install"},
                  {"server", {{"bearer_token", "[REDACTED]"}, {"env", {{"A", "[REDACTED]"}}}, {"url", "http://h"}}}}));
  const Json list{{"action", "list"}};
  EXPECT_EQ(redact_mcp_install_payload(list), list);
  EXPECT_EQ(redact_mcp_install_payload(Json("text")), Json("text"));
}

TEST(EvidenceView, KeepsEachCardOnce) {
  EvidenceSessionView view;
  append_artifact_units_to_evidence_view(view, "r1", 1,
                                         {Json{{"unit_id", "u1"}, {"n", 1}}, Json{{"unit_id", "u1"}, {"n", 2}},
                                          Json{{"title", "t"}}, Json{{"title", "t"}}});
  ASSERT_EQ(view.cards.size(), 2u);
  EXPECT_EQ(view.cards[0]["n"], 1);
}

}  // namespace
}  // namespace ostrel::chat
