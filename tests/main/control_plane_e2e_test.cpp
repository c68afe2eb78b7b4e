// The control-plane broadcast over the bridge: the one start-up broadcast,
// sent after the MCP bootstrap whatever that gave, carries what the command
// answers without a session.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"
#include "support/startup_broadcast.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using infra::OrderedJson;
using namespace std::chrono_literals;
using nlohmann::json;

// The snapshot without the moment it was made.
std::string timeless(OrderedJson snapshot) {
  // The parameter is taken by value, so the erase leaves the caller's snapshot intact. Comparing
  // two dumps then covers every other field as text.
  snapshot.erase("generated_at");
  return snapshot.dump();
}

TEST(ControlPlaneOverTheBridge, StartUpBroadcastsOnceAfterTheMcpBootstrap) {
  TempHome home;
  // One enabled server whose probe waits for the test's client, so the
  // start-up broadcast cannot come before the client connected; its probe
  // then fails, which the broadcast follows all the same.
  const fs::path go = home.path() / "go";
  // Must be on disk before the app starts, since this is the server its start-up probes. The shell
  // command only polls for the go file every 20 ms and exits once it exists. It never speaks MCP,
  // so the probe has to fail.
  write_text(home.user_data_root() / "mcp" / ".state" / "servers.json",
             OrderedJson({{"servers",
                           {{"waiting",
                             {{"name", "waiting"},
                              {"source", "user"},
                              {"enabled", true},
                              {"transport",
                               {{"kind", "stdio"},
                                {"launcher", "command"},
                                {"command", "sh"},
                                {"args", {"-c", "while [ ! -e '" + go.string() + "' ]; do sleep 0.02; done"}},
                                {"env", OrderedJson::object()}}},
                              {"tool_snapshots", OrderedJson::array()}}}}},
                          {"updated_at", nullptr}})
                 .dump());
  write_text(home.user_data_root() / "skills" / "demo" / "SKILL.md", "---\nname: demo\ndescription: Demo\n---\n");
  HeadlessApp app(HeadlessApp::Options{.home = home.path(), .extra_env = startup_log_env()});
  auto client = connect(app);
  // Releases the waiting probe. Creating this file before connect would let the broadcast go out
  // with no client there to receive it.
  write_text(go, "");

  auto broadcast = client->wait_event("control-plane-updated", 120s);
  ASSERT_TRUE(broadcast.has_value());
  EXPECT_FALSE(broadcast->payload.contains("session"));
  // The first broadcast was already taken by the wait above, so anything counted as dropped here
  // would be a second one.
  const auto settled = settle_startup_broadcast(app, *client);
  ASSERT_TRUE(settled.finished);
  EXPECT_EQ(settled.broadcasts_dropped, 0) << "one start-up broadcast";

  const std::string log = startup_log_text(app);
  const auto probes = log.find("[mcp-bootstrap] start-up probes stored");
  ASSERT_NE(probes, std::string::npos) << log;
  EXPECT_LT(probes, log.find("[startup] deferred start-up task finished"));

  // Asked before the skill and server changes further down, which would make the answer differ
  // from the start-up broadcast.
  auto answered = client->call("get_control_plane_snapshot");
  ASSERT_TRUE(answered.ok) << answered.error;
  EXPECT_EQ(timeless(broadcast->payload), timeless(answered.value));
  EXPECT_EQ(broadcast->payload["mcp"]["servers"][0]["status"], "partial") << "the failed probe is stored";
  // The managed Python version is the one start-up selected for this host.
  const std::string version = answered.value["runtime"]["managed_python_version"];
  // The search text includes both quotes around the value, for example "python_version":"3.12", so
  // a longer version that merely begins the same way does not match.
  EXPECT_NE(log.find(R"("python_version":")" + version + R"(")"), std::string::npos) << version;
  EXPECT_NE(log.find("managed_python_version_selected"), std::string::npos);
  // The expected value depends on the machine running the test: 3.12 where that system interpreter
  // exists, otherwise 3.11.
  EXPECT_EQ(version, fs::exists("/usr/bin/python3.12") ? "3.12" : "3.11");

  // The sidebar's own changes do not broadcast.
  ASSERT_TRUE(client->call("skill_set_enabled", {{"name", "demo"}, {"enabled", false}}).ok);
  ASSERT_TRUE(client->call("skill_delete", {{"name", "demo"}}).ok);
  ASSERT_TRUE(client->call("sidebar_delete_mcp_server", {{"name", "waiting"}}).ok);
  // A zero timeout looks only at what has already arrived. The start-up broadcast was consumed
  // earlier, so an event found here would come from one of the three calls above.
  EXPECT_FALSE(client->wait_event("control-plane-updated", 0ms).has_value());
  EXPECT_EQ(app.terminate(), 0);
}

// The skills tool in chat turns against the model double: each approved
// change sends one broadcast showing it, a declined one sends none.
class SkillsToolBroadcasts : public ::testing::Test {
 protected:
  // The skill files are written and the model double's address is known before the app is
  // launched, because both are handed to it at start-up.
  SkillsToolBroadcasts() {
    for (const char* name : {"demo", "spare"})
      write_text(home.user_data_root() / "skills" / name / "SKILL.md",
                 std::string("---\nname: ") + name + "\ndescription: The " + name + " skill\n---\nBody\n");
    app = std::make_unique<HeadlessApp>(HeadlessApp::Options{
        .home = home.path(),
        .extra_env = {{"OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url()},
                      {"LLM_API_KEY", "test-key"},
                      {"LLM_CHAT_PROVIDER", "openai"},
                      {"LLM_CHAT_MODEL", "gpt-test"},
                      {"OSTREL_LOG_PROFILE", "support"}}});
    client = connect(*app);
  }
  // A destructor body runs before the members are destroyed, so stalled model replies are released
  // while the app is still there.
  ~SkillsToolBroadcasts() override { model.release_stalls(); }

  // Queues one model reply that asks for the skills tool. With "c1", "disable" and "demo", the
  // arguments are {"action":"disable","name":"demo"}. Queue it before start, in the order the turn
  // will ask for replies.
  void model_calls(const std::string& call_id, const std::string& action, const std::string& name) {
    auto response = sse_response({openai_tool_call_frame(0, call_id, "skills", json{{"action", action}, {"name", name}}.dump()),
                                  openai_finish_frame("tool_calls"), sse_done()});
    response.for_streamed_request = true;
    model.enqueue(route, std::move(response));
  }
  void model_says(const std::string& text) {
    // The qualification is needed: inside this method the plain name finds the member itself, not
    // the namespace function that builds the response.
    auto response = test::model_says(text);
    response.for_streamed_request = true;
    model.enqueue(route, std::move(response));
  }
  // Each request gets its own session, so "r1" runs in "s-r1". The helper returns void because
  // ASSERT macros require it.
  void start(const std::string& request_id) {
    auto started = client->call("start_chat", {{"request", {{"request_id", request_id},
                                                            {"session_id", "s-" + request_id},
                                                            {"messages", {{{"role", "user"}, {"content", "skills"}}}}}}});
    ASSERT_TRUE(started.ok) << started.error;
  }
  // Takes one approval event per call, so a turn with two tool calls needs two answers, in order.
  // The id sent back is composed: "c1" with "disable" becomes "c1::skills::disable".
  void answer(const std::string& request_id, const std::string& call_id, const std::string& action, bool approved) {
    ASSERT_TRUE(client->wait_event("chat:approval_required", 60s)) << call_id;
    auto answered = client->call("submit_approval_response", {{"requestId", request_id},
                                                              {"toolCallId", call_id + "::skills::" + action},
                                                              {"approved", approved}});
    ASSERT_TRUE(answered.ok) << answered.error;
  }
  // The broadcasts sent before the request's end, in order.
  std::vector<OrderedJson> broadcasts_until_done(const std::string& request_id) {
    // Skips the end of any other request. Each wait has its own 60 seconds, and a timeout also
    // ends the loop.
    for (auto event = client->wait_event("chat:done", 60s); event; event = client->wait_event("chat:done", 60s))
      if (event->payload["request_id"] == request_id) break;
    // The reply is not used. The round trip gives broadcasts sent ahead of it time to reach the
    // client before the zero-timeout drain below.
    client->call("get_log_profile");
    std::vector<OrderedJson> sent;
    while (auto event = client->wait_event("control-plane-updated", 0ms)) sent.push_back(event->payload);
    return sent;
  }
  // Gives "<absent>" when no row has the name, which lets a test tell a deleted skill from a
  // disabled one.
  static std::string status_of(const OrderedJson& snapshot, const std::string& name) {
    for (const auto& row : snapshot["skills"]["items"])
      if (row["name"] == name) return row["status"];
    return "<absent>";
  }

  const LlmRoute route = LlmRoute::openai_chat_completions;
  // Declaration order matters: members are destroyed in reverse, so the client goes first, then
  // the app, and only then the model double and the home directory it uses.
  TempHome home;
  LlmDouble model;
  std::unique_ptr<HeadlessApp> app;
  std::unique_ptr<BridgeClient> client;
};

TEST_F(SkillsToolBroadcasts, ApprovedChangesBroadcastAndADeclineDoesNot) {
  // Without this, a late start-up broadcast could be counted among those of the first request.
  ASSERT_TRUE(settle_startup_broadcast(*app, *client).finished);

  model_calls("c1", "disable", "demo");
  model_says("Disabled.");
  start("r1");
  answer("r1", "c1", "disable", true);
  auto sent = broadcasts_until_done("r1");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(status_of(sent[0], "demo"), "disabled");
  EXPECT_FALSE(sent[0].contains("session"));

  model_calls("c2", "enable", "demo");  // a decline ends the turn: the model is not asked again
  start("r2");
  answer("r2", "c2", "enable", false);
  EXPECT_TRUE(broadcasts_until_done("r2").empty()) << "a decline sends nothing";

  // Three replies for one turn: a tool call, a second tool call after the first is carried out,
  // then the closing text.
  model_calls("c3", "enable", "demo");
  model_calls("c4", "delete", "spare");
  model_says("Done both.");
  start("r3");
  answer("r3", "c3", "enable", true);
  answer("r3", "c4", "delete", true);
  sent = broadcasts_until_done("r3");
  ASSERT_EQ(sent.size(), 2u) << "one per change";
  EXPECT_EQ(status_of(sent[0], "demo"), "active");
  // The first broadcast shows the state between the two changes: demo is enabled again while spare
  // is not yet deleted. Only the second lacks spare.
  EXPECT_EQ(status_of(sent[0], "spare"), "active");
  EXPECT_EQ(status_of(sent[1], "spare"), "<absent>");
}

}  // namespace
}  // namespace ostrel::test
