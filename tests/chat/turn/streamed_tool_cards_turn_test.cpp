// The progress cards of a file write the model streams in small fragments,
// seen by the interface during a chat turn: a handful of cards whose content
// size only grows, the last one exact; a short write still shows its card.
// The wall clock stands still, so only growth and closing send a card.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "infra/clock.hpp"
#include "turn_fixture.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;
using llm::LlmProvider;

constexpr std::size_t fragment_chars = 7;

std::vector<std::string> pieces_of(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size(); at += fragment_chars) out.push_back(text.substr(at, fragment_chars));
  return out;
}

// One answer calling "files" whose arguments arrive in 7-character fragments
// (Gemini sends a call's arguments whole).
std::vector<std::string> fragmented_call(LlmProvider provider, const Json& input) {
  const std::string arguments = input.dump();
  std::vector<std::string> frames;
  switch (provider) {
    case LlmProvider::OpenAi: {
      bool first = true;
      for (const std::string& piece : pieces_of(arguments)) {
        frames.push_back(test::openai_tool_call_frame(0, first ? std::optional<std::string_view>("call_w") : std::nullopt,
                                                      first ? std::optional<std::string_view>("files") : std::nullopt,
                                                      piece));
        first = false;
      }
      frames.push_back(test::openai_finish_frame("tool_calls"));
      frames.push_back(test::sse_done());
      break;
    }
    case LlmProvider::Anthropic:
      frames.push_back(test::anthropic_event("message_start", {{"message", {{"usage", {{"input_tokens", 5}}}}}}));
      frames.push_back(test::anthropic_event(
          "content_block_start",
          {{"index", 0},
           {"content_block", {{"type", "tool_use"}, {"id", "call_w"}, {"name", "files"}, {"input", Json::object()}}}}));
      for (const std::string& piece : pieces_of(arguments))
        frames.push_back(test::anthropic_event(
            "content_block_delta", {{"index", 0}, {"delta", {{"type", "input_json_delta"}, {"partial_json", piece}}}}));
      frames.push_back(test::anthropic_event("content_block_stop", {{"index", 0}}));
      frames.push_back(test::anthropic_event(
          "message_delta", {{"delta", {{"stop_reason", "tool_use"}}}, {"usage", {{"output_tokens", 3}}}}));
      frames.push_back(test::anthropic_event("message_stop"));
      break;
    case LlmProvider::Gemini:
      return test_support::step_frames(provider, "", {{.id = "call_w", .name = "files", .input = input}});
  }
  return frames;
}

class StreamedToolCardsTurn : public test_support::TurnTest {
 protected:
  StreamedToolCardsTurn() {
    infra::set_clock_for_tests([] { return infra::SystemTime(std::chrono::milliseconds(1'797'480'000'000)); });
  }
  ~StreamedToolCardsTurn() override { infra::set_clock_for_tests({}); }

  // A session of its own per provider: a later message of one session first asks the model about the task.
  static app::ChatRequest first_request(LlmProvider provider) {
    app::ChatRequest request = request_saying("write it");
    request.session_id = std::string(llm::provider_text(provider));
    return request;
  }

  // The arguments the "files" cards of one request showed, in order; never the content.
  std::vector<infra::OrderedJson> files_cards(std::string_view request_id) {
    std::vector<infra::OrderedJson> cards;
    for (const auto& e : events()) {
      if (e.name != app::chat_progress_event || e.payload.value("request_id", std::string()) != request_id) continue;
      const auto& progress = e.payload["progress"];
      if (progress.value("toolName", std::string()) != "files" || !progress.contains("args")) continue;
      EXPECT_FALSE(progress["args"].contains("content")) << progress.dump();
      cards.push_back(progress["args"]);
    }
    return cards;
  }
};

TEST_F(StreamedToolCardsTurn, LargeWriteShowsAFewGrowingCardsEndingAtTheExactSize) {
  std::string content;
  while (content.size() < 64 * 1024) content += "a line with \"quotes\", and a tab\t end\n";
  const Json input = {{"action", "write"}, {"path", "notes/big.md"}, {"content", content}};
  for (LlmProvider provider : {LlmProvider::OpenAi, LlmProvider::Anthropic}) {
    SCOPED_TRACE(std::string(llm::provider_text(provider)));
    use_provider(provider);
    llm_double.enqueue(test_support::stream_route(provider), test::sse_response(fragmented_call(provider, input)));
    answer("Written.");
    ASSERT_TRUE(run(first_request(provider), std::string(llm::provider_text(provider))));

    std::vector<std::uint64_t> sizes;
    for (const auto& args : files_cards(llm::provider_text(provider)))
      if (args.contains("content_bytes_estimate")) sizes.push_back(args["content_bytes_estimate"].get<std::uint64_t>());
    // One card per 4 KiB of growth, the first and the closing one: a handful, not one per fragment.
    EXPECT_LE(sizes.size(), content.size() / 4096 + 4);
    EXPECT_GE(sizes.size(), 3u);
    for (std::size_t i = 1; i < sizes.size(); ++i) EXPECT_LE(sizes[i - 1], sizes[i]) << "card " << i;
    EXPECT_EQ(sizes.back(), content.size());
  }
}

TEST_F(StreamedToolCardsTurn, ShortWriteStillShowsItsCard) {
  const Json input = {{"action", "write"}, {"path", "a.txt"}, {"content", "hi"}};
  for (LlmProvider provider : {LlmProvider::OpenAi, LlmProvider::Anthropic, LlmProvider::Gemini}) {
    SCOPED_TRACE(std::string(llm::provider_text(provider)));
    use_provider(provider);
    llm_double.enqueue(test_support::stream_route(provider), test::sse_response(fragmented_call(provider, input)));
    answer("Written.");
    ASSERT_TRUE(run(first_request(provider), std::string(llm::provider_text(provider))));

    bool shown = false;
    for (const auto& args : files_cards(llm::provider_text(provider)))
      shown = shown || (args.value("path", std::string()) == "a.txt" && args.value("content_bytes_estimate", 0) == 2);
    EXPECT_TRUE(shown);
  }
}

}  // namespace
}  // namespace ostrel::chat
