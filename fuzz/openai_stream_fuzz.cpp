// Fuzzes the OpenAI-compatible stream parser. The input is a stream body:
// its first byte chooses how the rest is cut into SSE data payloads; each
// payload goes to the payload handler like the step's loop sends it, then the
// step result is built. Whatever the server sends, the parser must answer
// with a result or an error text: no crash, no unbounded allocation. Every
// payload the quick plain-delta reading takes must be valid JSON that the
// full parse reads to the same record.
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "infra/ipc/event_emitter.hpp"
#include "infra/text/json.hpp"
#include "llm/openai/openai_payload_reading.hpp"
#include "llm/openai/openai_stream_parser.hpp"
#include "support/fuzz_lines.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel::llm;
  if (size == 0) return 0;
  const bool draft = (data[0] & 1) != 0;
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

  ostrel::infra::EventEmitter emitter;
  std::stop_source stop;
  std::stop_token token = stop.get_token();
  StreamProgressSink sink{emitter, "fuzz", token, draft, 1};
  OpenAiStreamState state;
  // Payloads are separated by blank lines, as the loop dispatches them.
  std::size_t start = 0;
  while (start <= body.size()) {
    std::size_t end = body.find("\n\n", start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view payload = body.substr(start, end - start);
    if (auto plain = read_openai_plain_delta_payload(payload)) {
      auto parsed = ostrel::infra::parse_json_limited(payload);
      ostrel::fuzz::check(parsed && *plain == read_openai_payload_value(*parsed));
    }
    if (!payload.empty() && !handle_openai_stream_payload(payload, state, sink)) return 0;
    start = end + 2;
  }
  OpenAiReasoningSplit rest = state.splitter.flush();
  state.text += rest.visible;
  state.thinking += rest.reasoning;
  (void)build_openai_stream_result({.provider = "openai",
                                    .text = state.text,
                                    .thinking = state.thinking,
                                    .builders = std::move(state.builders),
                                    .tool_order = std::move(state.tool_order),
                                    .finish_reason = state.finish_reason,
                                    .usage = state.usage},
                                   sink);
  return 0;
}
