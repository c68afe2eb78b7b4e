// End-to-end: answers cut short, through the real executable over the bridge
// with the chat model played by the loopback model service. An answer the
// server ends at its output limit, or whose stream ends with neither a finish
// reason nor its end marker (a relay in front of a server that died closes it
// so), says so in its "chat:done" on every wire format; an answer empty at the
// output limit fails naming that limit; an answer a kill (or the program's own
// exit, which no page outlives to store its end) cuts mid-stream is kept in the
// stored chat and marked cut off when the program starts again, and so is an
// empty answer an older version that kept no record of it left.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <string>
#include <vector>

#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

using infra::OrderedJson;
using nlohmann::json;
using namespace std::chrono_literals;

std::map<std::string, std::string> model_env(const LlmDouble& model, const std::string& provider,
                                             const std::string& chat_model) {
  return {{"OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url()},
          {"LLM_API_KEY", "test-key"},
          {"LLM_CHAT_PROVIDER", provider},
          {"LLM_CHAT_MODEL", chat_model}};
}

ScriptedResponse streamed_only(ScriptedResponse response) {
  response.for_streamed_request = true;
  return response;
}

OrderedJson start_request(const std::string& request_id, const std::string& session_id, const std::string& text) {
  return {{"request", {{"request_id", request_id},
                       {"session_id", session_id},
                       {"messages", json::array({{{"role", "user"}, {"content", text}}})}}}};
}

// The final event of a request, read from the client.
std::optional<OrderedJson> done_event_of(BridgeClient& client, const std::string& request_id) {
  for (int i = 0; i < 300; ++i) {
    auto event = client.wait_event("chat:done", 100ms);
    if (event && event->payload.value("request_id", "") == request_id) return event->payload;
    if (auto error = client.wait_event("chat:error", 1ms)) {
      ADD_FAILURE() << "chat:error " << error->payload.dump();
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// The first "chat:error" of a request, read from the client.
std::optional<OrderedJson> error_event_of(BridgeClient& client, const std::string& request_id) {
  for (int i = 0; i < 300; ++i) {
    auto event = client.wait_event("chat:error", 100ms);
    if (event && event->payload.value("request_id", "") == request_id) return event->payload;
  }
  return std::nullopt;
}

struct Wire {
  const char* provider;
  const char* chat_model;
  LlmRoute route;
};
const Wire kOpenAi{"openai", "gpt-test", LlmRoute::openai_chat_completions};
const Wire kAnthropic{"anthropic", "claude-test", LlmRoute::anthropic_messages};
const Wire kGemini{"gemini", "gemini-test", LlmRoute::gemini_stream_generate_content};

// The streamed answer of a route: Gemini names a stream in its address, not in its body.
ScriptedResponse streamed_on(const Wire& wire, std::vector<std::string> frames) {
  auto answer = sse_response(std::move(frames));
  return wire.route == LlmRoute::gemini_stream_generate_content ? answer : streamed_only(answer);
}

std::vector<std::string> anthropic_frames(std::vector<std::string> blocks, std::optional<std::string> stop_reason) {
  std::vector<std::string> frames{anthropic_event("message_start", {{"message", {{"usage", {{"input_tokens", 8185}}}}}})};
  frames.insert(frames.end(), blocks.begin(), blocks.end());
  if (!stop_reason) return frames;
  frames.push_back(anthropic_event("message_delta", {{"delta", {{"stop_reason", *stop_reason}}}, {"usage", {{"output_tokens", 6}}}}));
  frames.push_back(anthropic_event("message_stop"));
  return frames;
}

// A streamed answer on one wire; `cut_off` what its "chat:done" says of it.
struct StreamCase {
  const char* name;
  Wire wire;
  std::vector<std::string> frames;
  std::optional<std::string> cut_off = std::nullopt;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

// A server that stops an answer at its output limit after a few tokens, as
// llama.cpp does when the prompt leaves it little room, in each format's own
// words; a stream closed after a few tokens with neither a finish reason nor
// its end marker; and answers that end whole, which say nothing of a cut.
std::vector<StreamCase> cut_cases() {
  const std::vector<std::string> anthropic_text = {
      anthropic_event("content_block_start", {{"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}}),
      anthropic_event("content_block_delta", {{"index", 0}, {"delta", {{"type", "text_delta"}, {"text", "Half of "}}}}),
      anthropic_event("content_block_delta", {{"index", 0}, {"delta", {{"type", "text_delta"}, {"text", "an answer"}}}})};
  const std::vector<std::string> openai_text = {openai_text_frame("Half of "), openai_text_frame("an answer")};
  return {
      {"openai_length", kOpenAi, {openai_text[0], openai_text[1], openai_finish_frame("length"), sse_done()},
       "output_limit"},
      {"anthropic_max_tokens", kAnthropic, anthropic_frames(anthropic_text, "max_tokens"), "output_limit"},
      {"gemini_max_tokens", kGemini,
       {gemini_text_frame("Half of "), gemini_finish_frame("MAX_TOKENS", "an answer"), gemini_usage_frame(8185, 6)},
       "output_limit"},
      {"openai_closed_mid_answer", kOpenAi, openai_text, "stream_closed"},
      {"anthropic_closed_mid_answer", kAnthropic, anthropic_frames(anthropic_text, std::nullopt), "stream_closed"},
      {"gemini_closed_mid_answer", kGemini, {gemini_text_frame("Half of "), gemini_text_frame("an answer")},
       "stream_closed"},
      {"anthropic_end_turn", kAnthropic, anthropic_frames(anthropic_text, "end_turn"), std::nullopt},
      // Some servers leave out "[DONE]" but name the finish reason: the answer is whole.
      {"openai_stop_without_done", kOpenAi, {openai_text[0], openai_text[1], openai_finish_frame("stop")}, std::nullopt},
      {"gemini_stop", kGemini, {gemini_text_frame("Half of "), gemini_finish_frame("STOP", "an answer")}, std::nullopt},
  };
}

// The program with its chat model on the case's wire, and a client of its bridge.
class ProgramOnTheWire : public ::testing::TestWithParam<StreamCase> {
 protected:
  LlmDouble model;
  HeadlessApp app{
      HeadlessApp::Options{.extra_env = model_env(model, GetParam().wire.provider, GetParam().wire.chat_model)}};
  std::unique_ptr<BridgeClient> client = connect(app);
};

class AnswerCutShort : public ProgramOnTheWire {};

TEST_P(AnswerCutShort, ItsDoneEventSaysWhetherTheAnswerWasCut) {
  const StreamCase& c = GetParam();
  model.enqueue(c.wire.route, streamed_on(c.wire, c.frames));
  auto started = client->call("start_chat", start_request("r-limit", "s-limit", "Tell me everything"));
  ASSERT_TRUE(started.ok) << started.error;
  auto done = done_event_of(*client, "r-limit");
  ASSERT_TRUE(done) << app.stderr_text();
  EXPECT_EQ((*done)["content"], "Half of an answer");
  if (c.cut_off) {
    EXPECT_EQ(done->value("cut_off", ""), *c.cut_off) << done->dump();
  } else {
    EXPECT_FALSE(done->contains("cut_off")) << done->dump();
  }
}

INSTANTIATE_TEST_SUITE_P(EachWire, AnswerCutShort, ::testing::ValuesIn(cut_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

class AnswerEmptyAtTheOutputLimit : public ProgramOnTheWire {};

// A reasoning model that spent its whole room thinking: the turn fails naming
// the output limit and what helps, in the reply language, and the request is
// sent once (the same request would stop the same way).
TEST_P(AnswerEmptyAtTheOutputLimit, TheTurnNamesTheLimitWithoutSendingTheRequestAgain) {
  const StreamCase& c = GetParam();
  for (const auto& [language, cause] :
       std::vector<std::pair<std::string, std::string>>{
           {"en", "The model server stopped at its output limit before the AI wrote an answer."},
           {"zh", "模型服务器在 AI 写出回答之前就达到了输出上限。"}}) {
    SCOPED_TRACE(language);
    const std::string request_id = "r-empty-" + language;
    OrderedJson request = start_request(request_id, "s-empty-" + language, "Think hard");
    request["request"]["ui_language"] = language;
    model.enqueue(c.wire.route, streamed_on(c.wire, c.frames));
    auto started = client->call("start_chat", request);
    ASSERT_TRUE(started.ok) << started.error;
    auto error = error_event_of(*client, request_id);
    ASSERT_TRUE(error) << app.stderr_text();
    const std::string text = error->value("error", "");
    EXPECT_TRUE(text.starts_with("EMPTY_MODEL_RESPONSE_ROOT_CAUSE: " + cause)) << text;
    EXPECT_NE(text.find("LLM_MAX_TOKENS"), std::string::npos) << text;
  }
  // The steps' requests carry the tools (a replay would too); a chat's title request does not.
  std::size_t steps_sent = 0;
  for (const LlmRoute route : {c.wire.route, LlmRoute::gemini_generate_content})
    for (const auto& request : model.requests_to(route))
      steps_sent += json::parse(request.body, nullptr, false).contains("tools") ? 1 : 0;
  EXPECT_EQ(steps_sent, 2u) << "each request was sent once, without a replay";
}

INSTANTIATE_TEST_SUITE_P(
    EachWire, AnswerEmptyAtTheOutputLimit,
    ::testing::Values(
        StreamCase{"openai", kOpenAi,
                         {openai_reasoning_frame("Let me weigh every case"), openai_finish_frame("length"), sse_done()}},
        StreamCase{
            "anthropic", kAnthropic,
            anthropic_frames({anthropic_event("content_block_start",
                                              {{"index", 0}, {"content_block", {{"type", "thinking"}, {"thinking", ""}}}}),
                              anthropic_event("content_block_delta",
                                              {{"index", 0},
                                               {"delta", {{"type", "thinking_delta"}, {"thinking", "Let me weigh"}}}})},
                             "max_tokens")},
        StreamCase{"gemini", kGemini,
                         {gemini_text_frame("Let me weigh every case", true), gemini_finish_frame("MAX_TOKENS")}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a kill mid-answer ----

constexpr std::size_t kPieces = 80;
constexpr auto kPieceGap = 50ms;
// The kill comes once the bridge has shown this many pieces.
constexpr std::size_t kShownAtKill = 50;
// Kept at least: what had streamed two seconds (40 pieces) before the kill,
// twice the second the program may lose.
constexpr std::size_t kKeptAtLeast = kShownAtKill - 40;

std::string piece(std::size_t i) { return "word" + std::to_string(i) + " "; }

std::string pieces_joined(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += piece(i);
  return text;
}

// The chat as a page stores it once the core runs its turn: the question and
// the empty answer of the request.
OrderedJson chat_as_the_page_stores_it() {
  return {{"id", "s-kill"},
          {"title", "Cut by a kill"},
          {"createdAt", 1'700'000'000'000},
          {"updatedAt", 1'700'000'000'000},
          {"messages", json::array({{{"id", "user-1"}, {"role", "user"}, {"content", "Write a long answer"}},
                                    {{"id", "assistant-1"}, {"role", "assistant"}, {"content", ""},
                                     {"requestId", "r-kill"}}})},
          {"progressByMessageId", json::object()},
          {"operationSnapshotsByMessageId", json::object()}};
}

struct KillCase {
  const char* name;
  bool streams;  // false: the model sends nothing before the kill
  int signal = SIGKILL;  // SIGTERM: the program leaves on its own, its pages gone with it
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class AnswerCutByAKill : public ::testing::TestWithParam<KillCase> {};

TEST_P(AnswerCutByAKill, TheNextStartKeepsWhatStreamedAndMarksItCutOff) {
  const KillCase& c = GetParam();
  TempHome home;
  LlmDouble model;
  const auto env = model_env(model, "openai", "gpt-test");
  std::size_t shown = 0;
  {
    HeadlessApp app(HeadlessApp::Options{.home = home.path(), .extra_env = env});
    auto client = connect(app);
    std::vector<std::string> frames;
    for (std::size_t i = 0; i < kPieces; ++i) frames.push_back(openai_text_frame(piece(i)));
    frames.push_back(openai_finish_frame("stop"));
    frames.push_back(sse_done());
    ScriptedResponse dripping = streamed_only(sse_response(std::move(frames)));
    dripping.delay = kPieceGap;
    if (!c.streams) dripping.stall_before_head = true;
    model.enqueue(LlmRoute::openai_chat_completions, std::move(dripping));

    ASSERT_TRUE(client->call("start_chat", start_request("r-kill", "s-kill", "Write a long answer")).ok);
    auto saved = client->call("save_chat_session", {{"request", {{"session", chat_as_the_page_stores_it()}}}});
    ASSERT_TRUE(saved.ok) << saved.error;
    if (c.streams) {
      while (shown < kShownAtKill) {
        auto event = client->wait_event("chat:progress", 10s);
        ASSERT_TRUE(event) << "only " << shown << " pieces streamed";
        if (event->payload["progress"].value("type", "") == "text") ++shown;
      }
    } else {
      ASSERT_TRUE(model.wait_for_requests_to(LlmRoute::openai_chat_completions, 1, 10s));
    }
    ::kill(app.pid(), c.signal);
    app.wait_for_exit();
  }
  model.release_stalls();

  HeadlessApp again(HeadlessApp::Options{.home = home.path(), .extra_env = env});
  auto client = connect(again);
  auto running = client->call("get_running_requests");
  ASSERT_TRUE(running.ok);
  EXPECT_TRUE(running.value.empty()) << running.value.dump();
  auto chat = client->call("get_chat_session", {{"sessionId", "s-kill"}});
  ASSERT_TRUE(chat.ok) << chat.error;
  ASSERT_EQ(chat.value["messages"].size(), 2u) << chat.value.dump();
  const OrderedJson& answer = chat.value["messages"][1];
  EXPECT_EQ(answer.value("completionStatus", ""), "interrupted") << answer.dump();
  EXPECT_EQ(answer.value("requestId", ""), "r-kill");
  const std::string content = answer.value("content", "");
  const std::string cut_note = "Error: The core stopped running this request before the answer was complete.";
  ASSERT_TRUE(content.ends_with(cut_note)) << content;
  std::string kept = content.substr(0, content.size() - cut_note.size());
  if (!c.streams) {
    EXPECT_EQ(kept, "");
    return;
  }
  // What streamed before the kill, to within about a second, and nothing else.
  ASSERT_TRUE(kept.ends_with("\n\n")) << kept;
  kept.resize(kept.size() - 2);
  EXPECT_GE(kept.size() + 1, pieces_joined(kKeptAtLeast).size()) << kept;
  EXPECT_TRUE(pieces_joined(kPieces).starts_with(kept)) << kept;

  // Marked once: a further start leaves the chat as it is.
  const auto revision = chat.value.value("revision", 0);
  client.reset();
  EXPECT_EQ(again.terminate(), 0);
  HeadlessApp third(HeadlessApp::Options{.home = home.path(), .extra_env = env});
  auto third_client = connect(third);
  auto unchanged = third_client->call("get_chat_session", {{"sessionId", "s-kill"}});
  ASSERT_TRUE(unchanged.ok);
  EXPECT_EQ(unchanged.value.value("revision", 0), revision);
  EXPECT_EQ(unchanged.value["messages"][1].value("content", ""), content);
}

INSTANTIATE_TEST_SUITE_P(MidStreamAndBeforeIt, AnswerCutByAKill,
                         ::testing::Values(KillCase{"mid_answer", true}, KillCase{"before_its_first_word", false},
                                           KillCase{"quit_mid_answer", true, SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

// A chat whose answer was streaming when a version of the program that kept
// no record of streamed answers was killed: the page had stored the answer
// empty and unfinished, and no record stands for it. It opens cut off, with
// the page's words for an answer the core stopped running, at the first start
// of this version and at a later one after the older version ran again.
TEST(AnAnswerAnOlderVersionLeft, OpensCutOff) {
  TempHome home;
  const auto leave_chat = [&](const std::string& id) {
    OrderedJson chat = chat_as_the_page_stores_it();
    chat["id"] = id;
    write_text(home.user_data_root() / "sessions" / id / "chat.session.json", chat.dump());
  };
  leave_chat("s-older");
  for (const std::string id : {"s-older", "s-older-again"}) {
    SCOPED_TRACE(id);
    if (id == "s-older-again") leave_chat(id);
    HeadlessApp app(HeadlessApp::Options{.home = home.path(), .user = ordinary_user()});
    auto client = connect(app);
    auto chat = client->call("get_chat_session", {{"sessionId", id}});
    ASSERT_TRUE(chat.ok) << chat.error;
    ASSERT_EQ(chat.value["messages"].size(), 2u) << chat.value.dump();
    const OrderedJson& answer = chat.value["messages"][1];
    EXPECT_EQ(answer.value("completionStatus", ""), "interrupted") << answer.dump();
    EXPECT_EQ(answer.value("content", ""),
              "Error: The core stopped running this request before the answer was complete.");
    EXPECT_EQ(answer.value("requestId", ""), "r-kill");
    client.reset();
    EXPECT_EQ(app.terminate(), 0);
  }
}

}  // namespace
}  // namespace ostrel::test
