// The model call of a step against the loopback model service, with the
// usage it records for the session and the latency event it tracks.
#include <gtest/gtest.h>

#include <filesystem>

#include "chat/turn/chat_turn.hpp"
#include "chat/turn/model_call.hpp"
#include "context_packs/context_pack_compaction.hpp"
#include "context_packs/context_pack_text.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/upward_slots.hpp"
#include "support/text_files.hpp"
#include "llm/usage/session_usage_files.hpp"
#include "support/llm_double.hpp"
#include "telemetry/telemetry_fixture.hpp"
#include "turn_fixture.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using llm::LlmProvider;

// Sends one model call per test to a loopback model double and checks both its result and what it
// leaves behind: the requests sent, the session's usage file and the latency event. SetUp starts
// telemetry before the test body runs, so the tracking double already listens. A test then picks
// the chat role's provider with point_chat_at, queues an answer and runs call(), which builds a
// turn from the fixture's fields. Those fields are read only inside call(), so budgets, messages
// and other roles must be set before it.
class ModelCall : public test::TelemetryFixture {
 protected:
  void SetUp() override {
    TelemetryFixture::SetUp();
    // Set before start_telemetry, so the start already runs with this environment.
    home.set_env("OSTREL_TEST_TIME_SCALE", "0.02");
    telemetry::start_telemetry(std::chrono::steady_clock::now());
    // Telemetry sends two start-up events of its own; waiting for both keeps them from arriving in
    // the middle of a test.
    ASSERT_TRUE(server.wait_for_requests(2)) << "app.first_launch and app.started";
    fs::create_directories(dump_folder.parent_path());
  }

  // Fills the chat role alone; the memory and embedding roles stay at their defaults unless a test
  // sets them.
  void point_chat_at(LlmProvider provider, std::string model) {
    service.chat = {.model = std::move(model), .api_key = "k", .base_url = llm_double.base_url() + "/v1",
                    .uses_custom_endpoint = true, .provider = provider};
  }

  // The default stop token has no stop source behind it, so this call can never be cancelled.
  // Token and request are declared before the turn and so outlive it.
  std::expected<llm::StreamResult, std::string> call() {
    const std::stop_token token;
    const app::ChatRequest request;
    ChatTurn turn{.app = chat_app, .manager = manager, .request_id = "r1", .token = token, .request = request,
                  .service = service};
    turn.session_id = "s1";
    turn.tools = tools;
    turn.trace.dump_folder = dump_folder;
    std::vector<llm::AnthropicMessage> handed_over = messages;  // the step takes them
    return stream_chat(turn, {.system_prompt = "sys", .messages = handed_over, .step = 1, .dump_metadata = metadata,
                              .memory_trace = trace});
  }

  // The detail of the latency event, once it reached the tracking service.
  Json latency_event() {
    // Polls because the event may arrive after the call has returned. EXPECT is used since ASSERT
    // cannot return from a function with a result; if nothing comes, the caller gets null.
    EXPECT_TRUE(test::eventually([&] {
      for (const auto& tracked : test::tracked_requests(server))
        if (tracked.source_type == "api.latency") return true;
      return false;
    }));
    for (const auto& tracked : test::tracked_requests(server))
      if (tracked.source_type == "api.latency") return tracked.detail;
    return nullptr;
  }

  // The usage file lies beside the dump folder, in the session folder that SetUp creates.
  fs::path usage_file() const { return dump_folder.parent_path() / llm::session_usage_events_file; }

  test::LlmDouble llm_double;
  llm::LlmService service;
  std::vector<llm::AnthropicMessage> messages = {{"user", {llm::TextBlock{"hi"}}}};
  std::vector<llm::ToolDefinition> tools;
  fs::path dump_folder = home.path() / "session" / "payload_dumps";
  std::optional<Json> metadata;
  std::optional<llm::RuntimeMemoryTrace> trace;
  infra::EventEmitter emitter;
  // Built from emitter, which must stay declared above it because members are initialised in
  // declaration order.
  ChatApp chat_app{emitter};
  ChatManager manager;
};

TEST_F(ModelCall, AFailedCallStillTracksItsLatencyAsAnErrorAndRecordsNoUsage) {
  point_chat_at(LlmProvider::OpenAi, "gpt-test");
  llm_double.enqueue(test::LlmRoute::openai_chat_completions, test::error_response(401, R"({"error":"bad key"})"));
  auto result = call();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("401"), std::string::npos) << result.error();

  const Json latency = latency_event();
  EXPECT_EQ(latency["status"], "error");
  EXPECT_EQ(latency["provider"], "openai");
  EXPECT_EQ(latency["model_id"], "gpt-test");
  EXPECT_TRUE(latency["total_ms"].is_number_integer());
  // call() gives the turn the session id s1, yet the tracked detail must not carry it.
  EXPECT_FALSE(latency.contains("session_id")) << "sent without a session";
  // A missing file and a file without a completed response both pass; the && keeps read_text off a
  // file that does not exist.
  EXPECT_FALSE(fs::exists(usage_file()) &&
               test::read_text(usage_file()).find("response_completed") != std::string::npos);
}

TEST_F(ModelCall, TheChatRolesProviderAloneChoosesTheWireFormat) {
  point_chat_at(LlmProvider::Anthropic, "chat-model");
  // Each role names a different provider, so a format picked from the wrong role would reach
  // another route.
  service.memory = {.model = "gemini-memory", .provider = LlmProvider::Gemini};
  service.embedding = {.model = "embed", .provider = LlmProvider::OpenAi};
  llm_double.enqueue(test::LlmRoute::anthropic_messages,
                     test::sse_response(test_support::step_frames(LlmProvider::Anthropic, "hello", {})));
  auto result = call();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->text, "hello");
  // One request in total and one on the Anthropic route together show that no other route was
  // asked.
  EXPECT_EQ(llm_double.requests().size(), 1u);
  EXPECT_EQ(llm_double.requests_to(test::LlmRoute::anthropic_messages).size(), 1u);

  const Json latency = latency_event();
  EXPECT_EQ(latency["status"], "ok");
  EXPECT_EQ(latency["provider"], "anthropic");
  EXPECT_NE(test::read_text(usage_file()).find("response_completed"), std::string::npos);
}

// The compactor start-up installs for the budget fitting.
TEST_F(ModelCall, AnOverBudgetRequestSendsItsContextPackRebuiltWithinItsShare) {
  point_chat_at(LlmProvider::OpenAi, "gpt-test");
  service.input_token_budget = 900;
  service.context_autocompact_pct = 100;
  runtime::set_transcript_compactor(context_packs::compact_transcript_for_budget);
  std::string pack = "<history_tail>\n";
  for (std::string_view tag : context_packs::context_pack_lane_tags) {
    // One lane holds 6 + 200 * 20 = 4006 characters and the others one word, so only that lane has
    // much to give up.
    const std::string body = tag == "lane_recent_dialogue" ? "user: " + test::repeat("we talked at length ", 200) : "kept";
    pack += "<" + std::string(tag) + ">\n" + body + "\n</" + std::string(tag) + ">\n";
  }
  pack += "</history_tail>";
  // The pack comes first and the question last, because the newest message is the one that must go
  // out whole.
  messages = {{"user", {llm::TextBlock{pack}}}, {"user", {llm::TextBlock{"the question " + test::repeat("q", 400)}}}};
  llm_double.enqueue(test::LlmRoute::openai_chat_completions,
                     test::sse_response(test_support::step_frames(LlmProvider::OpenAi, "hello", {})));
  auto result = call();
  // The compactor is set outside the fixture, so it is removed before the ASSERT, which could
  // otherwise return and leave it installed for later tests.
  runtime::set_transcript_compactor({});
  ASSERT_TRUE(result) << result.error();

  const Json body = Json::parse(llm_double.requests().at(0).body);
  std::string sent_pack;
  bool question_whole = false;
  for (const Json& message : body["messages"]) {
    if (!message["content"].is_string()) continue;
    const std::string content = message["content"].get<std::string>();
    if (content.find("<history_tail>") != std::string::npos) sent_pack = content;
    // Compares the whole text, so even one dropped character counts as a loss.
    if (content == "the question " + test::repeat("q", 400)) question_whole = true;
  }
  EXPECT_TRUE(question_whole) << "the newest message is never handed to the compactor";
  ASSERT_FALSE(sent_pack.empty()) << body.dump();
  EXPECT_TRUE(sent_pack.starts_with("<history_tail>\n") && sent_pack.ends_with("</history_tail>")) << sent_pack;
  for (std::string_view tag : context_packs::context_pack_lane_tags)
    EXPECT_TRUE(context_packs::extract_context_pack_lane(sent_pack, tag)) << tag << " in " << sent_pack;
  EXPECT_LT(infra::utf8_char_count(sent_pack), infra::utf8_char_count(pack)) << "shrunk to its share";
  // The lane began with 4006 characters, so a size under 4000 shows that it was cut.
  EXPECT_LT(context_packs::extract_context_pack_lane(sent_pack, "lane_recent_dialogue")->size(), 4000u)
      << "the largest lane gave up the most";
}

}  // namespace
}  // namespace ostrel::chat
