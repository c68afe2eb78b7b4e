// End-to-end: the session index across runs of the real executable. The index
// is written in the background; a clean exit leaves it complete, and a run
// that ended before writing it (its marker left beside a stale or missing
// file) is repaired from the session folders at the next start.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <memory>

#include "infra/files/atomic_file.hpp"
#include "runtime/held_session_index.hpp"
#include "runtime/session_index.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

using ostrel::infra::OrderedJson;
using ostrel::test::BridgeClient;
using ostrel::test::HeadlessApp;
namespace fs = std::filesystem;

namespace {

struct SessionIndexRestartTest : ::testing::Test {
  fs::path home = ostrel::test::make_temp_dir("ostrel-e2e-");
  fs::path sessions = home / "Documents" / "Ostrel" / "sessions";
  fs::path index_file = sessions / ostrel::runtime::kSessionsIndexFileName;
  fs::path marker = sessions / ostrel::runtime::kSessionsIndexUnsavedMarkerName;

  ~SessionIndexRestartTest() override {
    std::error_code ec;
    fs::remove_all(home, ec);
  }

  std::unique_ptr<HeadlessApp> start() { return std::make_unique<HeadlessApp>(HeadlessApp::Options{.home = home}); }

  static std::unique_ptr<BridgeClient> connect(const HeadlessApp& app) {
    auto client = std::make_unique<BridgeClient>(app.port());
    client->send_token(app.token());
    return client;
  }

  static OrderedJson call(BridgeClient& client, const std::string& command, const OrderedJson& args) {
    auto answer = client.call(command, args);
    EXPECT_TRUE(answer.ok) << command << ": " << answer.error;
    return answer.value;
  }

  static void save(BridgeClient& client, const std::string& id, std::uint64_t updated_at) {
    OrderedJson session{{"id", id},
                        {"title", "Chat " + id},
                        {"createdAt", 1'700'000'000'000},
                        {"updatedAt", updated_at},
                        {"messages", OrderedJson::array({{{"role", "user"}, {"content", "hello " + id}}})}};
    call(client, "save_chat_session", {{"request", {{"session", session}}}});
  }
};

// A first run saves, saves again and deletes sessions; its clean exit leaves the
// whole index on disk. Then the file is made stale or removed, with the marker
// an interrupted run leaves, and the next run lists exactly the same sessions.
TEST_F(SessionIndexRestartTest, NextStartRepairsAnIndexLeftStaleOrMissing) {
  OrderedJson listed;
  {
    auto app = start();
    auto client = connect(*app);
    save(*client, "kept", 1'700'000'000'100);
    save(*client, "gone", 1'700'000'000'200);
    save(*client, "resaved", 1'700'000'000'300);
    save(*client, "resaved", 1'700'000'000'400);
    call(*client, "delete_chat_session", {{"sessionId", "gone"}});
    save(*client, "late", 1'700'000'000'500);
    listed = call(*client, "list_chat_sessions", OrderedJson::object());
    ASSERT_EQ(app->terminate(), 0);
  }
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["id"], "late");
  EXPECT_EQ(ostrel::infra::json_dump(*ostrel::infra::ordered_json_parse(ostrel::test::read_text(index_file))),
            ostrel::infra::json_dump(listed));
  EXPECT_FALSE(fs::exists(marker));

  const struct {
    const char* name;
    std::string index;  // empty: no index file
  } crashes[] = {
      {"stale", R"([{"id":"gone","title":"Chat gone","createdAt":1,"updatedAt":9,"messageCount":1,"starred":false},)"
                R"({"id":"kept","title":"Old title","createdAt":1,"updatedAt":2,"messageCount":0,"starred":false}])"},
      {"missing", ""},
  };
  for (const auto& crash : crashes) {
    SCOPED_TRACE(crash.name);
    fs::remove(index_file);
    if (!crash.index.empty()) {
      ASSERT_TRUE(ostrel::infra::write_file_atomic(index_file, crash.index));
    }
    ostrel::test::write_text(marker, "");

    auto app = start();
    auto client = connect(*app);
    EXPECT_EQ(ostrel::infra::json_dump(call(*client, "list_chat_sessions", OrderedJson::object())),
              ostrel::infra::json_dump(listed));
    ASSERT_EQ(app->terminate(), 0);
    EXPECT_FALSE(fs::exists(marker));
  }
}

// A start over an index that is wrong without the marker (written behind the
// program just before: a folder copied in, an index restored from a backup):
// the first reconcile, which the interface calls at its start, answers the
// sessions the folders hold, and the listing after it too.
TEST_F(SessionIndexRestartTest, TheFirstReconcileAfterAStartAnswersTheFolders) {
  OrderedJson listed;
  {
    auto app = start();
    auto client = connect(*app);
    save(*client, "first", 1'700'000'000'100);
    save(*client, "second", 1'700'000'000'200);
    listed = call(*client, "list_chat_sessions", OrderedJson::object());
    ASSERT_EQ(app->terminate(), 0);
  }
  ASSERT_EQ(listed.size(), 2u);
  const struct {
    const char* name;
    std::string index;
  } indexes[] = {
      {"an empty list", "[]"},
      {"a gone session", R"([{"id":"gone","title":"G","createdAt":1,"updatedAt":9,"messageCount":0,"starred":false}])"},
      {"unparsable", "[{"},
  };
  for (const auto& index : indexes) {
    SCOPED_TRACE(index.name);
    ASSERT_TRUE(ostrel::infra::write_file_atomic(index_file, index.index));
    auto app = start();
    auto client = connect(*app);
    EXPECT_EQ(ostrel::infra::json_dump(call(*client, "reconcile_chat_sessions", OrderedJson::object())),
              ostrel::infra::json_dump(listed));
    EXPECT_EQ(ostrel::infra::json_dump(call(*client, "list_chat_sessions", OrderedJson::object())),
              ostrel::infra::json_dump(listed));
    ASSERT_EQ(app->terminate(), 0);
  }
}

// An index an earlier run wrote, one entry with a usage summary and one
// without, is answered as it stands: the listing's frame byte for byte, and
// after a save the file holds the new entry above the others, written as they were.
TEST_F(SessionIndexRestartTest, AnEarlierIndexIsListedAndWrittenAgainByteForByte) {
  {
    auto app = start();
    auto client = connect(*app);
    save(*client, "plain", 1'700'000'000'100);
    save(*client, "counted", 1'700'000'000'200);
    ASSERT_EQ(app->terminate(), 0);
  }
  const std::string counted =
      R"({"id":"counted","title":"Chat counted","createdAt":1700000000000,"updatedAt":1700000000200,)"
      R"("messageCount":1,"starred":false,"usage":{"schema_version":4,"provider_tokens":{"observed":true,)"
      R"("input":12,"output":3,"cache_read_input":0,"cache_creation_input":0},"updated_at_ms":1700000000300,)"
      R"("source_events":{"bytes":40,"modified_ms":1700000000250}}})";
  const std::string plain =
      R"({"id":"plain","title":"Chat plain","createdAt":1700000000000,"updatedAt":1700000000100,)"
      R"("messageCount":1,"starred":false})";
  const std::string late =
      R"({"id":"late","title":"Chat late","createdAt":1700000000000,"updatedAt":1700000000500,)"
      R"("messageCount":1,"starred":false})";
  auto indented = [](const std::string& compact) { return ostrel::infra::indented_json_text(compact, 2); };
  ASSERT_TRUE(ostrel::infra::write_file_atomic(index_file, indented("[" + counted + "," + plain + "]")));

  auto app = start();
  auto client = connect(*app);
  const auto id = client->send_call("list_chat_sessions", OrderedJson::object());
  EXPECT_EQ(client->read_answer_frame(std::chrono::seconds(20)),
            R"({"id":)" + std::to_string(id) + R"(,"ok":true,"value":[)" + counted + "," + plain + "]}");
  save(*client, "late", 1'700'000'000'500);
  ASSERT_EQ(app->terminate(), 0);
  EXPECT_EQ(ostrel::test::read_text(index_file), indented("[" + late + "," + counted + "," + plain + "]"));
}

// Killed at once after a save answered: the next run lists the saved session,
// whether or not the index file got it first.
TEST_F(SessionIndexRestartTest, SessionSavedJustBeforeAKillIsListedAfterRestart) {
  {
    auto app = start();
    auto client = connect(*app);
    save(*client, "first", 1'700'000'000'100);
    ASSERT_TRUE(client->call("list_chat_sessions").ok);
    save(*client, "last", 1'700'000'000'200);
    ASSERT_EQ(::kill(app->pid(), SIGKILL), 0);
  }
  auto app = start();
  auto client = connect(*app);
  auto listed = call(*client, "list_chat_sessions", OrderedJson::object());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["id"], "last");
  EXPECT_EQ(listed[1]["id"], "first");
}

}  // namespace
