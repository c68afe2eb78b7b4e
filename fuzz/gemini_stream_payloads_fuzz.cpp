// Fuzzes the fold of Gemini stream fragments and the reading of a complete
// answer. The input is one fragment per line; every fragment must fold or fail
// with a text, every pending id must have its builder, and texts only grow.
#include <cstdint>
#include <string>
#include <string_view>

#include "llm/gemini/gemini_responses.hpp"
#include "support/fuzz_lines.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ostrel::fuzz::check;
  using ostrel::fuzz::take_line;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  ostrel::llm::GeminiStreamState state;
  std::stop_source stop;
  while (!input.empty()) {
    std::string_view payload = take_line(input);
    std::size_t text_before = state.text.size();
    auto result = ostrel::llm::handle_gemini_stream_payload(payload, state, stop.get_token(), size % 2 == 0, 3);
    check(result.has_value() || !result.error().empty());
    check(state.text.size() >= text_before);
    check(state.tool_order.size() == state.builders.size());
    for (const auto& id : state.tool_order) check(state.builders.contains(id));
    if (auto answer = ostrel::infra::parse_json_limited(payload)) {
      auto complete = ostrel::llm::extract_gemini_non_stream_response_state(*answer, 3);
      check(complete.tool_order.size() == complete.builders.size());
      (void)ostrel::llm::extract_gemini_generate_content_text(*answer);
      (void)ostrel::llm::extract_gemini_embeddings(*answer, 2);
    }
  }
  return 0;
}
