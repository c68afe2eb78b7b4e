// Transcript ingest through the real executable: `sync_chat_history` answers
// at once and the background task indexes `chat.md` with the model double's
// embeddings, or records the failure; an outage of the embedding service
// keeps memory on and the session is indexed at the next sync; with memory
// off nothing starts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "infra/log/log.hpp"
#include "infra/text/json.hpp"
#include "memory/memory_state.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

const std::string kSyncedAnswer = "Use a bounded queue with back-pressure and measure the latency first.";

class MemoryIngest : public ::testing::Test {
 protected:
  void set_memory_enabled(bool enabled) {
    write_text(home.path() / ".ostrel" / "config.json",
               std::string("{\"semantic_memory_enabled\": ") + (enabled ? "true" : "false") + "}");
  }
  fs::path state_file() const { return home.user_data_root() / "memory" / "long_term" / "state.json"; }
  std::string log() const {
    const auto path = home.user_data_root() / "app.log";
    return fs::exists(path) ? read_text(path) : "";
  }
  // Waits until the state file shows `setup_state`.
  infra::Json wait_for_state(const std::string& setup_state) {
    for (int i = 0; i < 400; ++i) {
      if (fs::exists(state_file())) {
        auto state = infra::Json::parse(read_text(state_file()), nullptr, false);
        if (!state.is_discarded() && state["setup_state"] == setup_state) return state;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return {};
  }
  // The log is written after the state, so tests wait for its lines.
  bool wait_for_log(const std::string& text) {
    for (int i = 0; i < 400; ++i) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  std::unique_ptr<HeadlessApp> start_app() {
    std::map<std::string, std::string> env{{"OSTREL_REGION_US_TESSMAR_DOMAIN", llm.base_url()},
                                           {"LLM_API_KEY", "test-key"},
                                           {"OSTREL_LOG_PROFILE", "debug"},
                                           {"OSTREL_TEST_TIME_SCALE", "0.001"}};
    return std::make_unique<HeadlessApp>(HeadlessApp::Options{.home = home.path(), .extra_env = env});
  }
  infra::Json state() const {
    if (!fs::exists(state_file())) return {};
    auto parsed = infra::Json::parse(read_text(state_file()), nullptr, false);
    return parsed.is_discarded() ? infra::Json{} : parsed;
  }
  // Waits until the state file shows this state, fragment count and presence of a last error.
  bool wait_for(const std::string& setup_state, int entries, bool with_error) {
    for (int i = 0; i < 800; ++i) {
      const auto now = state();
      if (!now.is_null() && now["setup_state"] == setup_state && now["entry_count"] == entries &&
          now["last_error"].is_string() == with_error)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  BridgeAnswer sync(BridgeClient& client, const std::string& session_id) {
    return client.call("sync_chat_history",
                       {{"request",
                         {{"session_id", session_id},
                          {"session_title", "Queue design"},
                          {"messages", {{{"role", "user"}, {"content", "How big a queue?"}},
                                        {{"role", "assistant"}, {"content", kSyncedAnswer}}}}}}});
  }
  static ScriptedResponse vectors(std::size_t count) {
    infra::Json data = infra::Json::array();
    for (std::size_t i = 0; i < count; ++i) data.push_back({{"embedding", {1.0, static_cast<double>(i)}}});
    return json_response(infra::Json({{"data", data}}).dump());
  }

  TempHome home;
  LlmDouble llm;
};

TEST_F(MemoryIngest, SyncIndexesTheTranscriptThenAShortAnswerFails) {
  set_memory_enabled(true);
  ASSERT_TRUE(memory::write_state_snapshot("ready", 0, std::nullopt));
  llm.enqueue(LlmRoute::openai_embeddings, vectors(2));
  auto app = start_app();
  auto client = connect(*app);

  ASSERT_TRUE(sync(*client, "s-1").ok);
  auto ready = wait_for_state("ready");
  ASSERT_FALSE(ready.is_null()) << read_text(state_file());
  for (int i = 0; i < 200 && ready["entry_count"] != 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ready = infra::Json::parse(read_text(state_file()));
  }
  EXPECT_EQ(ready["entry_count"], 1);
  auto requests = llm.requests_to(LlmRoute::openai_embeddings);
  ASSERT_EQ(requests.size(), 1u);
  auto input = infra::Json::parse(requests[0].body)["input"];
  EXPECT_EQ(input.size(), 2u);
  EXPECT_TRUE(input[0].get<std::string>().starts_with("title: Queue design")) << input[0];
  EXPECT_TRUE(wait_for_log("[memory] Indexed session chat.md into SQLite memory (session="));
  EXPECT_TRUE(wait_for_log("\"status\":\"indexed\""));

  // Another session whose answer holds one vector too few.
  llm.enqueue(LlmRoute::openai_embeddings, vectors(1));
  ASSERT_TRUE(sync(*client, "s-2").ok);
  auto failed = wait_for_state("failed");
  ASSERT_FALSE(failed.is_null()) << read_text(state_file());
  EXPECT_FALSE(failed["last_error"].get<std::string>().empty());
  EXPECT_TRUE(wait_for_log("[memory] Failed to index chat.md into SQLite memory: "));
  EXPECT_EQ(app->terminate(), 0);
}

// The embedding service goes down while a session is indexed: memory stays
// on with the failure as its last error and the page is told; once the
// service is back, the next sync of another session indexes both. A model the
// service does not have stops memory until a rebuild, as any refusal does.
TEST_F(MemoryIngest, AnOutageKeepsMemoryOnAndTheNextSyncIndexesTheMissedSession) {
  set_memory_enabled(true);
  ASSERT_TRUE(memory::write_state_snapshot("ready", 0, std::nullopt));
  // Down: the connection drops before an answer, then the service is still loading.
  ScriptedResponse dropped = json_response("", 200);
  dropped.pieces = {};
  dropped.reset_after_pieces = true;
  llm.enqueue(LlmRoute::openai_embeddings, dropped);
  for (int i = 0; i < 3; ++i) llm.enqueue(LlmRoute::openai_embeddings, error_response(503, "Loading model"));
  auto app = start_app();
  auto client = connect(*app);

  ASSERT_TRUE(sync(*client, "s-1").ok);
  ASSERT_TRUE(wait_for("ready", 0, true)) << state().dump();
  EXPECT_EQ(state()["last_error"], "Embedding API error 503 Service Unavailable: Loading model");
  EXPECT_TRUE(client->wait_event("memory:status-changed", std::chrono::seconds(10)).has_value());
  EXPECT_EQ(llm.requests_to(LlmRoute::openai_embeddings).size(), 4u);
  EXPECT_TRUE(wait_for_log("\"status\":\"index_retry_pending\""));
  auto overview = client->call("sidebar_get_memory_overview", {{"uiLanguage", "en"}});
  ASSERT_TRUE(overview.ok) << overview.error;
  EXPECT_EQ(overview.value["summary"]["setup_state"], "ready");
  EXPECT_EQ(overview.value["semantic_memory"]["last_error"], "Embedding API error 503 Service Unavailable: Loading model");

  // Back: the sync of another session indexes the missed one too, and the error goes.
  llm.answer_embeddings_by_hash(HashedEmbeddings{.dimensions = 4});
  ASSERT_TRUE(sync(*client, "s-2").ok);
  ASSERT_TRUE(wait_for("ready", 2, false)) << state().dump();
  EXPECT_TRUE(wait_for_log("[memory] Indexed session chat.md into SQLite memory (session=" +
                           infra::hash_identifier("s-1")));

  // The service no longer has the model: memory stops, and later syncs start nothing.
  llm.answer_embeddings_by_hash(std::nullopt);
  llm.enqueue(LlmRoute::openai_embeddings, error_response(404, R"({"error":{"message":"model not found"}})"));
  ASSERT_TRUE(sync(*client, "s-3").ok);
  ASSERT_TRUE(wait_for("failed", 0, true)) << state().dump();
  EXPECT_EQ(state()["last_error"], R"(Embedding API error 404 Not Found: {"error":{"message":"model not found"}})");
  const std::size_t asked = llm.requests_to(LlmRoute::openai_embeddings).size();
  EXPECT_EQ(asked, 7u);
  ASSERT_TRUE(sync(*client, "s-4").ok);
  EXPECT_EQ(app->terminate(), 0);
  EXPECT_EQ(llm.requests_to(LlmRoute::openai_embeddings).size(), asked);
}

TEST_F(MemoryIngest, MemoryOffStartsNoTaskAndLogsNothing) {
  set_memory_enabled(false);
  ASSERT_TRUE(memory::write_state_snapshot("ready", 0, std::nullopt));
  const std::string before = read_text(state_file());
  auto app = start_app();
  auto client = connect(*app);
  ASSERT_TRUE(sync(*client, "s-1").ok);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(app->terminate(), 0);
  EXPECT_TRUE(llm.requests().empty());
  EXPECT_EQ(read_text(state_file()), before);
  EXPECT_EQ(log().find("[memory]"), std::string::npos);
}

}  // namespace
}  // namespace ostrel::test
