// A model that streams without end: the step fails with an error naming the
// bound it passed, in each wire format, and the core's memory stays within a
// small multiple of the bound meanwhile. The peak is measured from the
// resident size just before each turn; memory the process freed earlier and
// uses again does not show as growth, so the first case is the sharpest.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "chat/turn/turn_fixture.hpp"
#include "llm/stream_size_limits.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;
using llm::LlmProvider;

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM").
std::size_t status_bytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
  return 0;
}

// Starts the peak ("VmHWM") again from the current size.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

const std::string piece_text(64 * 1024, 'a');  // one event's worth, no escapes

struct EndlessCase {
  const char* name;
  LlmProvider provider;
  std::vector<std::string> opening;  // frames before the repeated one
  std::string repeated;
  std::string error;  // what the turn's error says
  std::size_t bound;  // of what grows
};

std::vector<EndlessCase> endless_cases() {
  const std::string call_limit = "the arguments of a tool call grew past 16 MiB (16777216 bytes), the limit for one call";
  const std::string text_limit = "the answer text grew past 8 MiB (8388608 bytes), the limit for one step";
  const std::size_t call_bound = llm::max_tool_call_argument_bytes;
  const std::size_t text_bound = llm::max_step_text_bytes;
  return {
      {"OpenAI: one call's arguments", LlmProvider::OpenAi,
       {test::openai_tool_call_frame(0, "c1", "files",
                                     R"({"action":"write","path_ref":"@session/a.txt","content":")")},
       test::openai_tool_call_frame(0, std::nullopt, std::nullopt, piece_text), call_limit, call_bound},
      {"OpenAI: the answer", LlmProvider::OpenAi, {}, test::openai_text_frame(piece_text), text_limit, text_bound},
      {"OpenAI: reasoning", LlmProvider::OpenAi, {}, test::openai_reasoning_frame(piece_text),
       "the reasoning text grew past 8 MiB (8388608 bytes), the limit for one step", text_bound},
      {"Anthropic: one call's arguments", LlmProvider::Anthropic,
       {test::anthropic_event("message_start", {{"message", {{"usage", {{"input_tokens", 5}}}}}}),
        test::anthropic_event("content_block_start",
                              {{"index", 0},
                               {"content_block",
                                {{"type", "tool_use"}, {"id", "c1"}, {"name", "files"}, {"input", Json::object()}}}})},
       test::anthropic_event("content_block_delta",
                             {{"index", 0}, {"delta", {{"type", "input_json_delta"}, {"partial_json", piece_text}}}}),
       call_limit, call_bound},
      {"Gemini: the answer", LlmProvider::Gemini, {}, test::gemini_text_frame(piece_text), text_limit, text_bound},
  };
}

class StreamBounds : public test_support::TurnTest {};

TEST_F(StreamBounds, AStreamWithoutEndFailsTheStepAtItsBoundWithinFourTimesItsSizeInMemory) {
  int n = 0;
  for (const auto& c : endless_cases()) {
    SCOPED_TRACE(c.name);
    use_provider(c.provider);
    test::ScriptedResponse endless = test::sse_response(c.opening);
    endless.repeat_forever = c.repeated;
    llm_double.enqueue(test_support::stream_route(c.provider), endless);
    auto request = request_saying("go on");
    request.session_id = "s-endless-" + std::to_string(++n);  // a first turn: no mission check asks the model
    reset_peak_rss();
    const std::size_t before = status_bytes("VmRSS");
    auto result = run(request, "r" + std::to_string(n));
    const std::size_t growth = status_bytes("VmHWM") - before;
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error().substr(0, 400);
    // What the step held besides the bounded text (a second copy of reasoning
    // or answer text, the event being read, the progress shown, the spare
    // capacity of a growing string) stays within the multiple.
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed blocks in quarantine, so the peak there says nothing of what we hold.
    EXPECT_LT(growth, 4 * c.bound) << (growth >> 20) << " MiB";
#endif
    std::cout << "[stream bounds] " << c.name << ": peak growth " << (growth >> 20) << " MiB for a bound of "
              << (c.bound >> 20) << " MiB\n";
  }
}

// Calls that each stay under their own bound still end the step once all of
// them together pass the step's.
TEST_F(StreamBounds, ManyCallsTogetherFailTheStepAtTheStepsBound) {
  const std::string megabyte(1 << 20, 'b');
  std::vector<std::string> frames;
  for (int i = 0; i < 40; ++i)
    frames.push_back(test::openai_tool_call_frame(i, "c" + std::to_string(i), "files", "{\"content\":\"" + megabyte));
  llm_double.enqueue(test_support::stream_route(LlmProvider::OpenAi), test::sse_response(std::move(frames)));
  auto result = run(request_saying("go on"));
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("the tool call arguments grew past 32 MiB (33554432 bytes), the limit for one step"),
            std::string::npos)
      << result.error().substr(0, 400);
}

}  // namespace
}  // namespace ostrel::chat
