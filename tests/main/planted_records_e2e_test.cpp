// A FIFO, socket, device or folder planted where the core keeps a session's
// records, then the real executable over the bridge: every command the page
// sends about that chat answers, a new connection is still taken meanwhile,
// turns in the session run to their end, and each record is written in the
// planted thing's place. The log says what was refused and what replaced.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"
#include "support/planted_links.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using infra::OrderedJson;
using namespace std::chrono_literals;

// The records a turn and the chat commands read and write.
const std::vector<fs::path> kRecords = {"chat.session.json",          "chat.md",
                                        "session.runtime.json",       "session.runtime.journal.jsonl",
                                        "session_usage_events.jsonl", "turn_diagnostics.jsonl"};

// An answer for the turn's own streamed request, never a background one's.
ScriptedResponse answer(std::string_view text) {
  ScriptedResponse response = model_says(text);
  response.for_streamed_request = true;
  return response;
}

OrderedJson chat_of(const std::string& text) {
  return {{"id", "s1"},
          {"title", "T"},
          {"createdAt", 1},
          {"updatedAt", 2},
          {"messages", OrderedJson::array({OrderedJson{{"role", "user"}, {"content", text}}})}};
}

class PlantedRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!links_can_be_planted()) GTEST_SKIP() << "this kernel offers no Landlock confinement";
  }

  std::map<std::string, std::string> environment() const {
    return {{"OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url()},
            {"LLM_API_KEY", "test-key"},
            {"LLM_CHAT_PROVIDER", "openai"},
            {"LLM_CHAT_MODEL", "gpt-test"}};
  }
  std::unique_ptr<HeadlessApp> start_app() {
    return std::make_unique<HeadlessApp>(HeadlessApp::Options{.home = home.path(), .extra_env = environment()});
  }

  // A turn of the session, to its "chat:done" content (or what ended it instead).
  static std::string turn(BridgeClient& client, const std::string& request_id, const std::string& text) {
    auto started = client.call("start_chat", {{"request", {{"request_id", request_id},
                                                           {"session_id", "s1"},
                                                           {"messages", {{{"role", "user"}, {"content", text}}}}}}});
    if (!started.ok) return "start failed: " + started.error;
    for (;;) {
      auto done = client.wait_event("chat:done", 60s);
      if (!done) return "<no ending>";
      if (done->payload.value("request_id", "") == request_id) return done->payload.value("content", "");
    }
  }

  // A new connection is taken and answered while the app runs.
  bool bridge_answers(const HeadlessApp& app) {
    auto fresh = connect(app);
    return fresh->call("get_running_requests", OrderedJson::object(), 10s).ok;
  }

  std::string log() const { return read_text(home.user_data_root() / "app.log"); }

  TempHome home;
  LlmDouble model;
};

TEST_F(PlantedRecords, NothingPlantedAtARecordHoldsTheChatOrTheBridge) {
  for (PlantedKind kind : plantable_kinds()) {
    const std::string kind_name(planted_kind_name(kind));
    SCOPED_TRACE(kind_name);
    fs::path session;
    {
      // The session as a turn leaves it: every record there.
      auto app = start_app();
      auto client = connect(*app);
      model.enqueue(LlmRoute::openai_chat_completions, answer("First answer."));
      ASSERT_EQ(turn(*client, "r1-" + kind_name, "hello"), "First answer.");
      auto saved = client->call("save_chat_session", {{"request", {{"session", chat_of("hello")}}}});
      ASSERT_TRUE(saved.ok) << saved.error;
      auto path = client->call("get_session_workspace_path", {{"sessionId", "s1"}});
      ASSERT_TRUE(path.ok) << path.error;
      session = path.value.get<std::string>();
      ASSERT_TRUE(app->terminate());
    }
    for (const fs::path& record : kRecords) ASSERT_EQ(plant_entry(session, record, kind), "") << record;

    // After a restart the session's state is read from what was planted.
    auto app = start_app();
    auto client = connect(*app);
    const std::size_t logged_before = log().size();
    auto loaded = client->call("get_chat_session", {{"sessionId", "s1"}});
    EXPECT_TRUE(loaded.ok || !loaded.error.empty()) << "answered";
    EXPECT_TRUE(bridge_answers(*app));
    auto listed = client->call("reconcile_chat_sessions");
    EXPECT_TRUE(listed.ok) << listed.error;
    EXPECT_TRUE(bridge_answers(*app));

    model.enqueue(LlmRoute::openai_chat_completions, answer("Second answer."));
    EXPECT_EQ(turn(*client, "r2-" + kind_name, "again"), "Second answer.");
    auto saved = client->call("save_chat_session", {{"request", {{"session", chat_of("again")}}}});
    EXPECT_TRUE(saved.ok) << saved.error;
    auto synced = client->call(
        "sync_chat_history", {{"request", {{"session_id", "s1"}, {"messages", chat_of("again")["messages"]}}}});
    EXPECT_TRUE(synced.ok) << synced.error;
    auto reloaded = client->call("get_chat_session", {{"sessionId", "s1"}});
    ASSERT_TRUE(reloaded.ok) << reloaded.error;
    EXPECT_EQ(reloaded.value["messages"][0]["content"], "again") << "the saved chat loads";
    // A turn after them all still ends, as it does in another session.
    model.enqueue(LlmRoute::openai_chat_completions, answer("Third answer."));
    EXPECT_EQ(turn(*client, "r3-" + kind_name, "once more"), "Third answer.");

    const std::string said = log().substr(logged_before);
    EXPECT_NE(said.find("[files] Refused chat.session.json in folder "), std::string::npos) << said;
    for (const fs::path& record : kRecords) {
      SCOPED_TRACE(record.string());
      struct stat info {};
      if (::lstat((session / record).c_str(), &info) != 0) {
        // The journal goes when the state is written whole.
        EXPECT_EQ(record, "session.runtime.journal.jsonl");
        continue;
      }
      EXPECT_TRUE(S_ISREG(info.st_mode)) << "the record stands where the " << kind_name << " was";
    }
    for (const char* replaced : {"chat.session.json", "chat.md", "session.runtime.json"})
      EXPECT_NE(said.find("[files] Replaced the " + kind_name + " at " + replaced), std::string::npos) << said;
    ASSERT_TRUE(app->terminate());
    fs::remove_all(session);
  }
}

}  // namespace
}  // namespace ostrel::test
