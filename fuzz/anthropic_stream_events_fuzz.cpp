// Fuzzes the fold of Anthropic stream events. The input is a sequence of
// frames "event\tdata\n"; every frame must fold or fail with a text, the block
// list must stay within its bound, and the answer text must only grow. Each
// frame is folded twice, into two states: as the stream handler reads it
// (quick delta reading where it is sure) and fully parsed; both must give the
// same answer and leave the same state, and every delta the quick reading
// takes must be valid JSON that the full reading reads to the same record.
#include <cstdint>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "llm/anthropic/anthropic_delta_reading.hpp"
#include "llm/anthropic/anthropic_stream_events.hpp"
#include "support/fuzz_lines.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ostrel::fuzz::check;
  using ostrel::fuzz::take_line;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  ostrel::llm::AnthropicStreamState state;
  ostrel::llm::AnthropicStreamState fully_parsed;
  std::stop_source stop;
  const bool draft = size % 2 == 0;
  while (!input.empty()) {
    std::string_view frame = take_line(input);
    std::size_t tab = frame.find('\t');
    std::string_view event = tab == std::string_view::npos ? std::string_view("content_block_delta") : frame.substr(0, tab);
    std::string_view payload = tab == std::string_view::npos ? frame : frame.substr(tab + 1);
    std::size_t text_before = state.text.size();
    auto parsed = ostrel::infra::parse_json_limited(payload);
    if (auto plain = ostrel::llm::read_anthropic_plain_delta_event(payload))
      check(parsed && *plain == ostrel::llm::read_anthropic_delta_value(*parsed));
    auto result = ostrel::llm::handle_anthropic_stream_event(event, payload, state, stop.get_token(), draft);
    check(result.has_value() || !result.error().empty() || event == "error");
    check(state.blocks.size() <= ostrel::llm::max_stream_block_index + 1);
    check(state.text.size() >= text_before);
    if (!parsed) {
      check(!result);
      return 0;
    }
    auto full = ostrel::llm::handle_anthropic_stream_frame(event, *parsed, fully_parsed, stop.get_token(), draft);
    check(result == full);
    check(state == fully_parsed);
    if (!result) return 0;
  }
  return 0;
}
