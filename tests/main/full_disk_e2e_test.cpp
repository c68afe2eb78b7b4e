// A full disk through the real executable: the session folders (and, in the
// second test, the long-term memory) sit on a small file system the test
// fills. Every save the page asks for fails with the system's text and leaves
// the stored chat as it was; that failure and those of the writes a turn makes
// on its own (the session state, the tool results, the memory index) are told
// to the windows as "chat:write_failed"; once there is room again the next save
// stores all, and a restart lists it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "memory/memory_state.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"
#include "support/small_file_system.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using infra::OrderedJson;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view no_space = "No space left on device";

class FullDisk : public ::testing::Test {
 protected:
  // Mounts the small file system at `folder` of the user-data root, then
  // starts the program; skips the test (the caller returns) where no mount can be made.
  void start_with_small(const std::string& folder) {
    auto mounted = SmallFileSystem::mount(home.user_data_root() / folder);
    if (!mounted) GTEST_SKIP() << "no small file system to fill: " << mounted.error();
    disk = std::move(*mounted);
    start();
  }
  void start() {
    client.reset();
    app.reset();
    app = std::make_unique<HeadlessApp>(HeadlessApp::Options{.home = home.path(), .extra_env = env});
    client = connect(*app);
  }
  BridgeAnswer save(const std::string& text) {
    return client->call("save_chat_session",
                        {{"request",
                          {{"session",
                            {{"id", "s1"},
                             {"title", "Trip"},
                             {"createdAt", 1},
                             {"updatedAt", 2},
                             {"messages", {{{"id", "m1"}, {"role", "user"}, {"content", text}}}}}}}}});
  }
  std::string stored_message() {
    auto stored = client->call("get_chat_session", {{"sessionId", "s1"}});
    EXPECT_TRUE(stored.ok) << stored.error;
    return stored.ok && !stored.value.is_null() ? stored.value["messages"][0]["content"].get<std::string>() : "";
  }
  // The stores named by the "chat:write_failed" events read so far, each checked for session and text.
  std::set<std::string> failed_stores(std::chrono::milliseconds wait) {
    std::set<std::string> stores;
    for (auto event = client->wait_event("chat:write_failed", wait); event;
         event = client->wait_event("chat:write_failed", 0ms)) {
      EXPECT_EQ(event->payload["session_id"], "s1");
      EXPECT_NE(event->payload["error"].get<std::string>().find(no_space), std::string::npos) << event->payload.dump();
      stores.insert(event->payload["store"].get<std::string>());
    }
    return stores;
  }

  TempHome home;
  LlmDouble model;
  std::map<std::string, std::string> env{{"OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url()},
                                         {"LLM_API_KEY", "test-key"},
                                         {"LLM_CHAT_PROVIDER", "openai"},
                                         {"LLM_CHAT_MODEL", "gpt-test"}};
  std::unique_ptr<SmallFileSystem> disk;  // outlives the program in it
  std::unique_ptr<HeadlessApp> app;
  std::unique_ptr<BridgeClient> client;
};

TEST_F(FullDisk, SavesFailWithTheSystemsTextTheTurnsWritesAreToldAndNothingIsLost) {
  start_with_small("sessions");
  if (IsSkipped()) return;
  ASSERT_TRUE(save("first").ok);
  disk->fill();

  // The page's saves: errors, and the stored chat as it was.
  auto refused = save("second");
  ASSERT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find(no_space), std::string::npos) << refused.error;
  auto transcript = client->call(
      "sync_chat_history",
      {{"request", {{"session_id", "s1"}, {"messages", {{{"role", "user"}, {"content", "second"}, {"timestamp", 1}}}}}}});
  ASSERT_FALSE(transcript.ok);
  EXPECT_NE(transcript.error.find(no_space), std::string::npos) << transcript.error;
  EXPECT_EQ(stored_message(), "first");
  // Every window hears of both, so each page showing the conversation knows it is not stored.
  EXPECT_EQ(failed_stores(5s), (std::set<std::string>{"chat", "transcript"}));

  // A turn writes its state and tool results itself: it still answers, and
  // the windows are told what could not be written.
  auto call = model_calls("call_w", "files", json{{"action", "write"}, {"path_ref", "@session/a.txt"}, {"content", "hi"}});
  call.for_streamed_request = true;
  model.enqueue(LlmRoute::openai_chat_completions, call);
  auto said = model_says("Written, or not.");
  said.for_streamed_request = true;
  model.enqueue(LlmRoute::openai_chat_completions, said);
  ASSERT_TRUE(client->call("start_chat", {{"request",
                                          {{"request_id", "r1"},
                                           {"session_id", "s1"},
                                           {"messages", {{{"role", "user"}, {"content", "write a.txt"}}}}}}})
                  .ok);
  auto done = client->wait_event("chat:done", 30s);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->payload["content"], "Written, or not.");
  const auto stores = failed_stores(5s);
  EXPECT_TRUE(stores.contains("session_state")) << testing::PrintToString(stores);
  EXPECT_TRUE(stores.contains("tool_result")) << testing::PrintToString(stores);
  // What the turn began of a tool result without its manifest is gone.
  for (const auto& entry : fs::recursive_directory_iterator(disk->path()))
    EXPECT_NE(entry.path().filename(), "wire_result.json") << entry.path();

  // Room again: the page's next save stores everything, and a restart lists it.
  disk->make_room();
  ASSERT_TRUE(save("second").ok);
  start();
  EXPECT_EQ(stored_message(), "second");
  auto listed = client->call("list_chat_sessions");
  ASSERT_TRUE(listed.ok) << listed.error;
  ASSERT_EQ(listed.value.size(), 1u) << listed.value.dump();
  EXPECT_EQ(listed.value[0]["id"], "s1");
}

TEST_F(FullDisk, AMemoryIndexThatCannotBeWrittenIsTold) {
  write_text(home.path() / ".ostrel" / "config.json", R"({"semantic_memory_enabled": true})");
  start_with_small("memory");
  if (IsSkipped()) return;
  ASSERT_TRUE(memory::write_state_snapshot("ready", 0, std::nullopt));
  disk->fill();
  model.enqueue(LlmRoute::openai_embeddings,
                json_response(json{{"data", {{{"embedding", {1.0, 0.0}}}, {{"embedding", {1.0, 1.0}}}}}}.dump()));
  ASSERT_TRUE(client->call("sync_chat_history",
                           {{"request",
                             {{"session_id", "s1"},
                              {"messages", {{{"role", "user"}, {"content", "How big a queue?"}},
                                            {{"role", "assistant"}, {"content", "A bounded one, measured first."}}}}}}})
                  .ok)
      << "the transcript itself has room";
  auto told = client->wait_event("chat:write_failed", 30s);
  ASSERT_TRUE(told);
  EXPECT_EQ(told->payload["session_id"], "s1");
  EXPECT_EQ(told->payload["store"], "memory");
  EXPECT_EQ(told->payload["error"], "database or disk is full");
}

}  // namespace
}  // namespace ostrel::test
