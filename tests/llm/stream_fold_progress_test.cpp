// The progress events the Anthropic and Gemini folds send while a step streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/chat_events.hpp"
#include "llm/stream_fold_progress.hpp"

namespace ostrel::llm {
namespace {

// Each test gets a fixture of its own. The listener appends to `events`, and the tests read that
// list right after a send, so what they compare is the exact order of events.
struct FoldProgress : ::testing::Test {
  infra::EventEmitter emitter;
  std::vector<infra::OrderedJson> events;
  std::stop_source stop;
  FoldProgress() {
    emitter.listen(std::string(app::chat_progress_event), [this](const infra::OrderedJson& e) { events.push_back(e); });
  }
  // The step number 2 is the one `gemini` also hands to the fold, and it appears again in the
  // expected id "pending_tool_2_1".
  StreamProgressTarget target() { return {emitter, "r", 2, stop.get_token()}; }
  // Flattens each event to one string, such as "text:Hello" or "tool:t1:web_search". Arguments are
  // left out, so the same tool string twice in a row means a second event for one call, sent
  // because its arguments changed.
  std::vector<std::string> kinds() {
    std::vector<std::string> seen;
    for (const auto& e : events) {
      const auto& p = e["progress"];
      seen.push_back(p["type"] == "text" ? "text:" + p["text"].get<std::string>()
                                          : "tool:" + p["toolCallId"].get<std::string>() + ":" +
                                                p["toolName"].get<std::string>());
    }
    return seen;
  }

  // Folds first and sends second, because the send reads the blocks that the fold has just updated
  // in `state`. A failed ASSERT leaves only this helper, not the test that called it.
  void anthropic(AnthropicStreamState& state, std::string_view event, std::string_view data, bool draft) {
    auto progress = handle_anthropic_stream_event(event, data, state, stop.get_token(), draft);
    ASSERT_TRUE(progress.has_value()) << progress.error();
    auto sent = send_anthropic_event_progress(*progress, state, target());
    ASSERT_TRUE(sent.has_value()) << sent.error();
  }
  void gemini(GeminiStreamState& state, std::string_view payload, bool draft) {
    auto progress = handle_gemini_stream_payload(payload, state, stop.get_token(), draft, 2);
    ASSERT_TRUE(progress.has_value()) << progress.error();
    auto sent = send_gemini_payload_progress(*progress, state, target());
    ASSERT_TRUE(sent.has_value()) << sent.error();
  }
};

// With drafts off, "Hel" and "lo" are held back and go out as one "text:Hello" when the first tool
// block starts. Block 1 then gives two events, one for its start and one for its arguments. The
// lone space adds nothing to the parsed arguments and so sends nothing, and the start of block 2
// does not send the text again.
TEST_F(FoldProgress, AnthropicDraftFlushOnceAndUnchangedArgumentsSentOnce) {
  AnthropicStreamState state;
  anthropic(state, "content_block_delta", R"({"index": 0, "delta": {"type": "text_delta", "text": "Hel"}})", false);
  anthropic(state, "content_block_delta", R"({"index": 0, "delta": {"type": "text_delta", "text": "lo"}})", false);
  anthropic(state, "content_block_start",
            R"({"index": 1, "content_block": {"type": "tool_use", "id": "t1", "name": "web_search"}})", false);
  anthropic(state, "content_block_delta",
            R"({"index": 1, "delta": {"type": "input_json_delta", "partial_json": "{\"query\": \"a\"}"}})", false);
  anthropic(state, "content_block_delta", R"({"index": 1, "delta": {"type": "input_json_delta", "partial_json": " "}})",
            false);
  anthropic(state, "content_block_start",
            R"({"index": 2, "content_block": {"type": "tool_use", "id": "t2", "name": "x"}})", false);
  EXPECT_EQ(kinds(), (std::vector<std::string>{"text:Hello", "tool:t1:web_search", "tool:t1:web_search", "tool:t2:x"}));

  // The builder's arguments are changed by hand, from "a" to "b", so that block 1 has something
  // new to send. The fold is not called after the stop, so the cancellation error can come only
  // from the send.
  stop.request_stop();
  auto progress = AnthropicEventProgress{.tool_blocks_grown = {1}};
  std::get<AnthropicToolUseBuilder>(*state.blocks[1]).input_json = R"({"query": "b"})";
  auto sent = send_anthropic_event_progress(progress, state, target());
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error(), "E_REQUEST_CANCELLED");
}

// A Gemini call can get its arguments before its name. The arguments alone send no card, but the
// text "So" has gone out by then.
TEST_F(FoldProgress, GeminiUnnamedCallWaitsForItsNameAndDraftTextStreams) {
  GeminiStreamState state;
  gemini(state, R"({"candidates": [{"content": {"parts": [{"text": "So"}]}}]})", false);
  gemini(state, R"({"candidates": [{"content": {"parts": [{"functionCall": {"args": {"query": "a"}}}]}}]})", false);
  EXPECT_EQ(kinds(), std::vector<std::string>{"text:So"}) << "no card before the call has a name";
  gemini(state, R"({"candidates": [{"content": {"parts": [{"functionCall": {"name": "web_search"}}]}}]})", false);
  // The arguments change from "a" to "b", which gives the second card. The next payload repeats
  // "b" without a name and gives none.
  gemini(state, R"({"candidates": [{"content": {"parts": [{"functionCall": {"name": "web_search", "args": {"query": "b"}}}]}}]})",
         false);
  gemini(state, R"({"candidates": [{"content": {"parts": [{"functionCall": {"args": {"query": "b"}}}]}}]})", false);
  EXPECT_EQ(kinds(), (std::vector<std::string>{"text:So", "tool:pending_tool_2_1:web_search",
                                               "tool:pending_tool_2_1:web_search"}));

  // The emitter still records into the same list, so the list is emptied before a second stream
  // starts on a fresh state. With drafts on, two text parts of one payload stay two events instead
  // of becoming "text:ab".
  events.clear();
  GeminiStreamState streamed;
  gemini(streamed, R"({"candidates": [{"content": {"parts": [{"text": "a"}, {"text": "b"}]}}]})", true);
  gemini(streamed, R"({"candidates": [{"content": {"parts": [{"functionCall": {"name": "n"}}]}}]})", true);
  EXPECT_EQ(kinds(), (std::vector<std::string>{"text:a", "text:b", "tool:pending_tool_2_1:n"}));
}

}  // namespace
}  // namespace ostrel::llm
