// How a streamed step ends on each wire, against the loopback model service: a
// stream that carried its finish reason or its end marker is whole; one whose
// body ended with neither was cut short (a relay in front of a server that died
// mid-answer closes it so), keeps its text and runs no call it was still
// writing; and an answer that stopped empty at its output limit names that
// cause, without a replay that would stop the same way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "llm/anthropic/anthropic_streamed_step.hpp"
#include "llm/diagnostics/empty_response.hpp"
#include "llm/gemini/gemini_streamed_step.hpp"
#include "llm/openai/openai_streamed_step.hpp"
#include "support/llm_double.hpp"
#include "streamed_step_fixture.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;
using test::LlmRoute;
using Frames = std::vector<std::string>;

std::string anthropic_block_start(int index, Json block) {
  return test::anthropic_event("content_block_start", {{"index", index}, {"content_block", std::move(block)}});
}
std::string anthropic_delta(int index, Json delta) {
  return test::anthropic_event("content_block_delta", {{"index", index}, {"delta", std::move(delta)}});
}
std::string anthropic_stop_reason(std::string_view reason) {
  return test::anthropic_event("message_delta", {{"delta", {{"stop_reason", reason}}}, {"usage", {{"output_tokens", 6}}}});
}
const std::string kMessageStart =
    test::anthropic_event("message_start", {{"message", {{"usage", {{"input_tokens", 9}}}}}});

Frames joined(Frames a, const Frames& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Wire {
  const char* name;
  LlmProvider provider;
  const char* model;
  const char* base_path;
  LlmRoute route;
  // Where a replay without streaming goes; none for a wire that never replays.
  std::optional<LlmRoute> replay_route;
};

void PrintTo(const Wire& wire, std::ostream* os) { *os << wire.name; }

class StreamEnds : public test_support::StreamedStepTest, public ::testing::WithParamInterface<Wire> {
 protected:
  StreamEnds() : StreamedStepTest(GetParam().provider, GetParam().model, GetParam().base_path) {}

  std::expected<StreamResult, std::string> run() {
    switch (GetParam().provider) {
      case LlmProvider::Anthropic: return run_step(stream_chat_anthropic_compat, true);
      case LlmProvider::Gemini: return run_step(stream_chat_gemini_native, true);
      case LlmProvider::OpenAi: break;
    }
    return run_step(stream_chat_openai_primary, true);
  }
  void stream(Frames frames) {
    test::ScriptedResponse response = test::sse_response(std::move(frames));
    if (GetParam().provider == LlmProvider::OpenAi) response.for_streamed_request = true;
    double_.enqueue(GetParam().route, std::move(response));
  }
  void replay(std::string body) {
    test::ScriptedResponse response = test::json_response(std::move(body));
    response.for_streamed_request = false;
    double_.enqueue(*GetParam().replay_route, std::move(response));
  }
  std::size_t streamed() const { return requests_to(GetParam().route) - (same_route_replays() ? replays() : 0); }
  // The requests sent again without streaming.
  std::size_t replays() const {
    if (!GetParam().replay_route) return 0;
    if (!same_route_replays()) return requests_to(*GetParam().replay_route);
    std::size_t count = 0;
    for (const Json& body : bodies_to(GetParam().route)) count += body.value("stream", true) ? 0 : 1;
    return count;
  }

 private:
  bool same_route_replays() const { return GetParam().replay_route == GetParam().route; }
  std::size_t requests_to(LlmRoute route) const { return double_.requests_to(route).size(); }
};

// The wires that send an empty stream's request again without streaming.
class ReplayedStreamEnds : public StreamEnds {};

struct Ending {
  const char* name;
  Frames frames;
  bool cut_short;
};

// "Half of an answer" in two pieces, then each way the wire's stream may end.
std::vector<Ending> endings(LlmProvider provider) {
  switch (provider) {
    case LlmProvider::OpenAi: {
      const Frames text = {test::openai_text_frame("Half of "), test::openai_text_frame("an answer")};
      return {{"a finish reason and [DONE]", joined(text, {test::openai_finish_frame("stop"), test::sse_done()}), false},
              {"a finish reason without [DONE], as some servers end", joined(text, {test::openai_finish_frame("stop")}),
               false},
              {"[DONE] without a finish reason", joined(text, {test::sse_done()}), false},
              {"neither, closed mid-answer", text, true}};
    }
    case LlmProvider::Anthropic: {
      const Frames text = {kMessageStart, anthropic_block_start(0, {{"type", "text"}, {"text", ""}}),
                           anthropic_delta(0, {{"type", "text_delta"}, {"text", "Half of "}}),
                           anthropic_delta(0, {{"type", "text_delta"}, {"text", "an answer"}})};
      const std::string block_stop = test::anthropic_event("content_block_stop", {{"index", 0}});
      const std::string message_stop = test::anthropic_event("message_stop");
      return {{"a stop reason and message_stop", joined(text, {block_stop, anthropic_stop_reason("end_turn"), message_stop}),
               false},
              {"a stop reason without message_stop", joined(text, {block_stop, anthropic_stop_reason("end_turn")}), false},
              {"message_stop without a stop reason", joined(text, {block_stop, message_stop}), false},
              {"neither, closed mid-answer", joined(text, {block_stop}), true}};
    }
    case LlmProvider::Gemini: break;
  }
  const Frames text = {test::gemini_text_frame("Half of "), test::gemini_text_frame("an answer")};
  return {{"a finish reason", joined(text, {test::gemini_finish_frame("STOP"), test::gemini_usage_frame(9, 6)}), false},
          {"no finish reason, closed mid-answer", joined(text, {test::gemini_usage_frame(9, 6)}), true}};
}

TEST_P(StreamEnds, AStreamWithNeitherAFinishReasonNorItsEndMarkerWasCutShort) {
  for (const Ending& ending : endings(GetParam().provider)) {
    SCOPED_TRACE(ending.name);
    stream(ending.frames);
    auto result = run();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->text, "Half of an answer");
    EXPECT_EQ(result->stream_cut_short, ending.cut_short);
    EXPECT_FALSE(result->empty_response_diagnostic);
    EXPECT_EQ(draft_text(), "Half of an answer") << "what streamed was shown as it came";
    clear_events();
  }
  EXPECT_EQ(replays(), 0u) << "an answer with text is sent once";
}

// The call a cut stream was writing last is a malformed call unless its
// arguments arrived whole; the same call in a stream that ended whole runs.
TEST_P(StreamEnds, ACallItWasStillWritingWhenCutShortIsNeverRun) {
  struct Case {
    bool cut_short;
    bool runs;
  };
  Frames call;
  Frames whole;
  bool runs_when_cut = false;
  switch (GetParam().provider) {
    case LlmProvider::OpenAi:
      // A write the argument repair would close: run, it would store a cut file as finished.
      call = {test::openai_tool_call_frame(0, "call_a", "files", R"({"action":"write","path":"a.txt","content":"half")")};
      whole = {test::openai_finish_frame("tool_calls"), test::sse_done()};
      break;
    case LlmProvider::Anthropic:
      // A call whose input never began.
      call = {kMessageStart, anthropic_block_start(0, {{"type", "tool_use"}, {"id", "call_a"}, {"name", "files"}})};
      whole = {anthropic_stop_reason("tool_use"), test::anthropic_event("message_stop")};
      break;
    case LlmProvider::Gemini:
      // Gemini sends each call whole: it runs however the stream ended.
      call = {test::gemini_function_call_frame("files", Json{{"action", "read"}, {"path", "a.txt"}})};
      whole = {test::gemini_finish_frame("STOP")};
      runs_when_cut = true;
      break;
  }
  for (const Case c : {Case{false, true}, Case{true, runs_when_cut}}) {
    SCOPED_TRACE(c.cut_short ? "cut short" : "ended whole");
    stream(c.cut_short ? call : joined(call, whole));
    auto result = run();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->stream_cut_short, c.cut_short);
    ASSERT_EQ(result->tool_calls.size(), 1u);
    EXPECT_EQ(result->tool_calls[0].name, "files");
    EXPECT_EQ(result->tool_calls[0].input.value("__malformed_tool_call", false), !c.runs)
        << result->tool_calls[0].input.dump();
  }
}

// A reasoning model that spent its whole room thinking: the answer is empty
// and ended at the output limit, which a replay would only spend again.
TEST_P(StreamEnds, AnAnswerEmptyAtTheOutputLimitNamesThatCauseWithoutAReplay) {
  switch (GetParam().provider) {
    case LlmProvider::OpenAi:
      stream({test::openai_reasoning_frame("Let me think about every case"), test::openai_finish_frame("length"),
              test::sse_done()});
      break;
    case LlmProvider::Anthropic:
      stream({kMessageStart, anthropic_block_start(0, {{"type", "thinking"}, {"thinking", ""}}),
              anthropic_delta(0, {{"type", "thinking_delta"}, {"thinking", "Let me think about every case"}}),
              anthropic_stop_reason("max_tokens"), test::anthropic_event("message_stop")});
      break;
    case LlmProvider::Gemini:
      stream({test::gemini_text_frame("Let me think about every case", true), test::gemini_finish_frame("MAX_TOKENS")});
      break;
  }
  auto result = run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->text, "");
  EXPECT_FALSE(result->stream_cut_short);
  ASSERT_TRUE(result->empty_response_diagnostic);
  EXPECT_EQ(streamed(), 1u);
  EXPECT_EQ(replays(), 0u);
  const std::string en = user_message(*result->empty_response_diagnostic, "en");
  EXPECT_TRUE(en.starts_with("EMPTY_MODEL_RESPONSE_ROOT_CAUSE: The model server stopped at its output limit before the "
                             "AI wrote an answer. A reasoning model may have spent that room on its thinking"))
      << en;
  EXPECT_NE(en.find("LLM_MAX_TOKENS"), std::string::npos) << en;
  EXPECT_EQ(en.find("retried"), std::string::npos) << en;
  EXPECT_NE(user_message(*result->empty_response_diagnostic, "zh").find("模型服务器在 AI 写出回答之前就达到了输出上限。"),
            std::string::npos);
  EXPECT_NE(user_message(*result->empty_response_diagnostic, "ja").find("モデルサーバーが出力の上限に達しました。"),
            std::string::npos);
}

// An empty stream that named no finish reason is replayed; a replay that
// stopped at the output limit names that cause, not a retry that failed.
TEST_P(ReplayedStreamEnds, AReplayThatStoppedAtTheOutputLimitNamesThatCause) {
  if (GetParam().provider == LlmProvider::OpenAi) {
    stream({test::openai_reasoning_frame("Thinking"), test::sse_done()});
    replay(R"({"choices":[{"index":0,"message":{"role":"assistant","content":"","reasoning_content":"Thinking on"},)"
           R"("finish_reason":"length"}]})");
  } else {
    stream({test::gemini_text_frame("Thinking", true)});
    replay(R"({"candidates":[{"content":{"role":"model","parts":[{"text":"Thinking on","thought":true}]},)"
           R"("finishReason":"MAX_TOKENS"}]})");
  }
  auto result = run();
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(result->empty_response_diagnostic);
  EXPECT_EQ(replays(), 1u);
  EXPECT_NE(result->empty_response_diagnostic->status.find("non_stream_replay_empty_result"), std::string::npos);
  EXPECT_TRUE(user_message(*result->empty_response_diagnostic, "en")
                  .starts_with("EMPTY_MODEL_RESPONSE_ROOT_CAUSE: The model server stopped at its output limit"))
      << user_message(*result->empty_response_diagnostic, "en");
}

const Wire kOpenAi{"openai", LlmProvider::OpenAi, "gpt-test", "/v1", LlmRoute::openai_chat_completions,
                   LlmRoute::openai_chat_completions};
const Wire kAnthropic{"anthropic", LlmProvider::Anthropic, "claude-test", "/v1", LlmRoute::anthropic_messages,
                      std::nullopt};
const Wire kGemini{"gemini", LlmProvider::Gemini, "models/gemini-test", "/v1beta",
                   LlmRoute::gemini_stream_generate_content, LlmRoute::gemini_generate_content};
const auto kWireName = [](const auto& info) { return std::string(info.param.name); };

INSTANTIATE_TEST_SUITE_P(EachWire, StreamEnds, ::testing::Values(kOpenAi, kAnthropic, kGemini), kWireName);
INSTANTIATE_TEST_SUITE_P(EachReplayingWire, ReplayedStreamEnds, ::testing::Values(kOpenAi, kGemini), kWireName);

}  // namespace
}  // namespace ostrel::llm
