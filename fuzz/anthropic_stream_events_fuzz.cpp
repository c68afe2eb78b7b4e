// Fuzzes the fold of Anthropic stream events. The input is a sequence of
// frames "event\tdata\n"; every frame must fold or fail with a text, the block
// list must stay within its bound, and the answer text must only grow.
#include <cstdint>
#include <string>
#include <string_view>

#include "llm/anthropic/anthropic_stream_events.hpp"
#include "support/fuzz_lines.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ostrel::fuzz::check;
  using ostrel::fuzz::take_line;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  ostrel::llm::AnthropicStreamState state;
  std::stop_source stop;
  while (!input.empty()) {
    std::string_view frame = take_line(input);
    std::size_t tab = frame.find('\t');
    std::string_view event = tab == std::string_view::npos ? std::string_view("content_block_delta") : frame.substr(0, tab);
    std::string_view payload = tab == std::string_view::npos ? frame : frame.substr(tab + 1);
    std::size_t text_before = state.text.size();
    auto result = ostrel::llm::handle_anthropic_stream_event(event, payload, state, stop.get_token(), size % 2 == 0);
    check(result.has_value() || !result.error().empty() || event == "error");
    check(state.blocks.size() <= ostrel::llm::max_stream_block_index + 1);
    check(state.text.size() >= text_before);
  }
  return 0;
}
