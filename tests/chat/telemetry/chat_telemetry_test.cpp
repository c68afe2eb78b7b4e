// The usage events of a chat turn as the tracking service receives them: the
// model properties, the tool, completion and skill events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/telemetry/chat_telemetry.hpp"
#include "chat/tool_calls/tool_completion.hpp"
#include "support/text_files.hpp"
#include "telemetry/telemetry_fixture.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

// Starts telemetry against the fixture's server and gives tests the events back by name. Starting
// already sends two events, so every expected total is those two plus the events of the test.
class ChatTelemetry : public test::TelemetryFixture {
 protected:
  void SetUp() override {
    TelemetryFixture::SetUp();
    // The spaces are deliberate: the events must carry the configured model exactly as it is set,
    // while the requested model is trimmed.
    service.chat.model = " chat-model ";
    telemetry::start_telemetry(std::chrono::steady_clock::now());
  }

  // The details of the events named `name` once `total` events reached the service.
  std::vector<test::TrackedRequest> sent(const std::string& name, std::size_t total) {
    // The total counts events of all names, not just the wanted one. Waiting for it first means
    // that the filter below looks at the full set and a missing event shows up as a failure here.
    EXPECT_TRUE(server.wait_for_requests(total)) << "got " << server.requests().size();
    std::vector<test::TrackedRequest> named;
    for (auto& tracked : test::tracked_requests(server))
      if (tracked.source_type == name) named.push_back(std::move(tracked));
    return named;
  }

  // "app.first_launch" and "app.started" come first.
  static constexpr std::size_t start_events = 2;
  llm::LlmService service;
};

// An absent and a blank request give the same result, with the key left out instead of sent empty.
// The model id itself is passed through with its spaces.
TEST(ChatModelTelemetryProps, TheRequestedModelIsTrimmedAndLeftOutWhenBlank) {
  struct Case {
    std::optional<std::string> requested;
    Json props;
  };
  const std::vector<Case> cases{
      {std::nullopt, Json{{"model_id", " m-1 "}}},
      {"   ", Json{{"model_id", " m-1 "}}},
      {" asked \n", Json{{"model_id", " m-1 "}, {"requested_model_id", "asked"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(chat_model_telemetry_props(" m-1 ", c.requested), c.props);
}

// One event of each kind is sent, so every lookup below waits for the same total of five. Session
// ids are trimmed, and a blank one is left out of the event.
TEST_F(ChatTelemetry, TurnAndToolEventsCarryTheModelAndTheirMeasures) {
  track_chat_started_with_model(" chat-1 ", service, " asked ");
  track_tool_used_with_model("chat-1", "tool-model", std::nullopt, "web_search", 1234, "failed");
  track_chat_completed_with_model("   ", service, "  ", 0, 17);

  auto started = sent("chat.started", start_events + 3);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].detail["session_id"], "chat-1");
  EXPECT_EQ(started[0].detail["model_id"], " chat-model ");
  EXPECT_EQ(started[0].detail["requested_model_id"], "asked");

  auto tool = sent("tool.used", start_events + 3);
  ASSERT_EQ(tool.size(), 1u);
  EXPECT_EQ(tool[0].detail["model_id"], "tool-model");
  EXPECT_EQ(tool[0].detail["tool_name"], "web_search");
  EXPECT_EQ(tool[0].detail["dur_ms"], 1234);
  EXPECT_EQ(tool[0].detail["status"], "failed");
  EXPECT_FALSE(tool[0].detail.contains("requested_model_id"));

  auto completed = sent("chat.completed", start_events + 3);
  ASSERT_EQ(completed.size(), 1u);
  // A step of 0 is a real value and must be sent; only blank texts are dropped.
  EXPECT_EQ(completed[0].detail["step"], 0);
  EXPECT_EQ(completed[0].detail["dur_ms"], 17);
  EXPECT_FALSE(completed[0].detail.contains("session_id"));
  EXPECT_FALSE(completed[0].detail.contains("requested_model_id"));
}

// Three calls finish but two events are expected: the first call passes no service, and without
// one nothing is reported.
TEST_F(ChatTelemetry, AFinishedToolCallSendsToolUsedOnlyWithAnLlmService) {
  runtime::SessionState session;
  const std::optional<std::string> requested = " asked ";
  const std::optional<runtime::ResolvedMcpToolCall> no_mcp;
  // The envelope status and the error flag are set apart on purpose. A call that did not fail has
  // the envelope status "partial", so the test can tell which of the two decides the status in the
  // event.
  auto finish = [&](const llm::ToolUseRequest& call, const Json& result, bool failed, const llm::LlmService* llm) {
    finalize_tool_completion_common(ToolCompletionRequest{.session = session,
                                                          .session_id = "chat-1",
                                                          .request_id = "r:1",
                                                          .step = 1,
                                                          .call = call,
                                                          .resolved_mcp_call = no_mcp,
                                                          .result = result,
                                                          .envelope_status = failed ? "error" : "partial",
                                                          .error_status = failed,
                                                          .started = std::chrono::steady_clock::now(),
                                                          .llm = llm,
                                                          .requested_model = requested});
  };
  finish({"c0", "no_service", Json::object()}, Json{{"ok", true}}, false, nullptr);
  finish({"c1", "web_search", Json::object()}, Json{{"error", "boom"}}, true, &service);
  finish({"c2", "files", Json{{"action", "read"}}}, Json{{"status", "partial"}}, false, &service);

  // Had the call without a service been reported, it would appear here as a third event, ahead of
  // the other two.
  auto used = sent("tool.used", start_events + 2);
  ASSERT_EQ(used.size(), 2u);
  EXPECT_EQ(used[0].detail["tool_name"], "web_search");
  EXPECT_EQ(used[0].detail["status"], "failed");
  EXPECT_EQ(used[1].detail["tool_name"], "files");
  // The result and the envelope both say "partial", yet the event says "completed": its status
  // follows the error flag.
  EXPECT_EQ(used[1].detail["status"], "completed");
  for (const auto& tracked : used) {
    EXPECT_EQ(tracked.detail["model_id"], " chat-model ");
    EXPECT_EQ(tracked.detail["requested_model_id"], "asked");
    EXPECT_EQ(tracked.detail["session_id"], "chat-1");
    // The duration is measured from a start time taken just before the call, so its value varies
    // and only its type can be checked.
    EXPECT_TRUE(tracked.detail["dur_ms"].is_number_unsigned());
  }
}

// Six calls lead to five events, since the first is made with no active skill and must send
// nothing. The skill folders cover an official skill with an author, a user skill with a blank
// author and a user skill with a broken manifest.
TEST_F(ChatTelemetry, TheActiveSkillIsReportedWithItsSourceAndAuthor) {
  auto official = home.path() / "official";
  auto user = home.path() / "user";
  test::write_text(official / "doc-writer" / "SKILL.md", "---\nname: doc-writer\nauthor: Team A\n---\n");
  test::write_text(user / "notes" / "SKILL.md", "---\nname: notes\nauthor: '  '\n---\n");
  test::write_text(user / "manifested" / "SKILL.md", "---\nname: manifested\n---\n");
  // A manifest that cannot be parsed must not stop the event: the skill is still reported, with
  // the source "user" and no author.
  test::write_text(user / "manifested" / "skill.manifest.json", "{not json");
  skills::SkillManager skills(skills::SkillPaths{.system_skills_dir = official, .user_skills_root = user});

  runtime::SessionState session;
  track_active_skill_used_with_model("chat-1", service, std::nullopt, &skills, session);  // no active skill
  // "gone" has no folder under either root. It is still reported by name, with the source
  // "unknown".
  for (const char* name : {"doc-writer", "notes", "manifested", "gone"}) {
    session.skills.loaded_skills = {name};
    session.skills.active_skill = name;
    track_active_skill_used_with_model("chat-1", service, "asked", &skills, session);
  }
  // The same skill as in the first round, now without a skill manager: its name is still sent, but
  // the source falls back to "unknown" and the author is missing.
  session.skills.active_skill = "doc-writer";
  track_active_skill_used_with_model("chat-1", service, std::nullopt, nullptr, session);

  auto used = sent("skill.used", start_events + 5);
  ASSERT_EQ(used.size(), 5u);
  struct Expected {
    std::string skill;
    std::string source;
    std::optional<std::string> author;
  };
  const std::vector<Expected> expected{{"doc-writer", "official", "Team A"},
                                       {"notes", "user", std::nullopt},
                                       {"manifested", "user", std::nullopt},
                                       {"gone", "unknown", std::nullopt},
                                       {"doc-writer", "unknown", std::nullopt}};
  // Compared by position, so the events must arrive in the order of the calls; "doc-writer" stands
  // at both ends with different sources.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& detail = used[i].detail;
    EXPECT_EQ(detail["skill_name"], expected[i].skill);
    EXPECT_EQ(detail["usage_mode"], "active");
    EXPECT_EQ(detail["source"], expected[i].source) << expected[i].skill;
    EXPECT_EQ(detail["model_id"], " chat-model ");
    // The unbraced else belongs to this if: the gtest macros are built so that they do not capture
    // an else that follows them.
    if (expected[i].author) EXPECT_EQ(detail["skill_author"], *expected[i].author);
    else EXPECT_FALSE(detail.contains("skill_author")) << expected[i].skill;
  }
}

}  // namespace
}  // namespace ostrel::chat
