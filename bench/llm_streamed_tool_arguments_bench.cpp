// A 200 KB "files" write whose arguments stream in 7-character fragments
// (about 29,000 of them), read by a streamed step in each wire format that
// streams arguments in fragments (OpenAI-compatible and Anthropic; Gemini sends
// a call's arguments whole), with a receiver for progress as in a chat turn, so
// every fragment is offered to the call's card. Beside each its floor: the same
// stream (stream_bytes: about 6.3 MB in the OpenAI-compatible format, 4.3 MB
// in Anthropic's) received from the same loopback double on the same route and discarded. The
// goal is each step within 2x its own floor.
//
// Figures (15 cores shared with other builds, RelWithDebInfo, medians of 3 runs,
// load 6-18):
//   before (each card parsed the whole text received so far): OpenAI-compatible
//     85.6 s, Anthropic 84.2 s, floor 63 ms.
//   after (a card's fields read as the fragments arrive, one parse when the
//     object closes): OpenAI-compatible 462 ms, Anthropic 192 ms, floor 32 ms.
//   After that, 834 / 837 ms with floor 69.7 ms at load 38: one progress
//   event per fragment (29,000 cards) and, for the OpenAI-compatible step,
//   the full parse of every tool-call payload.
//   now (a card only when what it shows changes: a field, 4 KiB of growth or
//   100 ms, and the closing card; tool-call fragments read by the quick
//   reading; load 27-29, medians of 3 interleaved rounds): OpenAI-compatible
//   104 ms, Anthropic 78 ms, floor 52 ms (before, same rounds: 444 / 246 ms).
//   now (tool-call fragments read into a plain record, not JSON objects; the
//   gateway ring and the line cutter reuse their storage; a sent card keeps
//   the fields its quiet check compares; load 9-15, 3 interleaved rounds, each
//   the fastest of 3): OpenAI-compatible 1.42-2.30x its floor, median 1.57x
//   (before 2.25-2.43x, median 2.33x), Anthropic 1.38-2.37x, median 1.63x
//   (before 1.57-2.44x, median 2.00x); the step's CPU time 51-58 ms and
//   36-43 ms (before 85-99 ms and 52-65 ms), floors 37-39 ms and 27-28 ms.
#include <benchmark/benchmark.h>

#include <stop_token>
#include <string>
#include <vector>

#include "app/chat_events.hpp"
#include "infra/ipc/event_emitter.hpp"
#include "infra/net/http_client.hpp"
#include "llm/anthropic/anthropic_streamed_step.hpp"
#include "llm/openai/openai_streamed_step.hpp"
#include "support/llm_double.hpp"
#include "streamed_step_bench.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace ostrel::llm;
using ostrel::test::LlmRoute;
using nlohmann::json;

constexpr std::size_t fragment_chars = 7;

std::string write_arguments() {
  std::string content;
  while (content.size() < 200 * 1024) content += "line of the file with \"quotes\", cafe and a tab\t end\n";
  return json{{"action", "write"}, {"path", "notes/big.md"}, {"content", content}}.dump();
}

std::vector<std::string> fragments(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size(); at += fragment_chars) out.push_back(text.substr(at, fragment_chars));
  return out;
}

std::string openai_stream(const std::string& arguments) {
  std::string body;
  bool first = true;
  for (const std::string& piece : fragments(arguments)) {
    body += ostrel::test::openai_tool_call_frame(0, first ? std::optional<std::string_view>("call_1") : std::nullopt,
                                                 first ? std::optional<std::string_view>("files") : std::nullopt, piece);
    first = false;
  }
  return body + ostrel::test::openai_finish_frame("tool_calls") + ostrel::test::sse_done();
}

std::string anthropic_stream(const std::string& arguments) {
  using ostrel::test::anthropic_event;
  std::string body = anthropic_event("message_start", {{"message", {{"usage", {{"input_tokens", 10}}}}}});
  body += anthropic_event("content_block_start",
                          {{"index", 0},
                           {"content_block", {{"type", "tool_use"}, {"id", "toolu_1"}, {"name", "files"}, {"input", json::object()}}}});
  for (const std::string& piece : fragments(arguments))
    body += anthropic_event("content_block_delta",
                            {{"index", 0}, {"delta", {{"type", "input_json_delta"}, {"partial_json", piece}}}});
  body += anthropic_event("content_block_stop", {{"index", 0}});
  body += anthropic_event("message_delta", {{"delta", {{"stop_reason", "tool_use"}}}, {"usage", {{"output_tokens", 9}}}});
  return body + anthropic_event("message_stop");
}

template <class Step>
void run_step(benchmark::State& state, LlmProvider provider, LlmRoute route, const std::string& body, Step step) {
  ostrel::bench::run_streamed_step(
      state, {.provider = provider, .route = route, .prompt = "write the file", .emit_draft_text = false,
              .progress_receiver = true},
      body, step,
      [](const StreamResult& result) {
        return result.tool_calls.size() == 1 && result.tool_calls[0].input.contains("content");
      });
}

void BM_OpenAiFilesWriteIn7CharFragments(benchmark::State& state) {
  run_step(state, LlmProvider::OpenAi, LlmRoute::openai_chat_completions, openai_stream(write_arguments()),
           [](const StreamStepRequest& request) { return stream_chat_openai_primary(request); });
}
BENCHMARK(BM_OpenAiFilesWriteIn7CharFragments)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AnthropicFilesWriteIn7CharFragments(benchmark::State& state) {
  run_step(state, LlmProvider::Anthropic, LlmRoute::anthropic_messages, anthropic_stream(write_arguments()),
           [](const StreamStepRequest& request) { return stream_chat_anthropic_compat(request); });
}
BENCHMARK(BM_AnthropicFilesWriteIn7CharFragments)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of each step: the same stream received from the same loopback
// double on the same route and discarded.
void receive_only(benchmark::State& state, LlmRoute route, std::string_view path, const std::string& body) {
  ostrel::test::TempHome home;
  ostrel::test::LlmDouble service;
  const std::vector<std::string> pieces = ostrel::test::cut_every(body, 16 * 1024);
  ostrel::infra::HttpRequest request{.method = "POST",
                                     .url = service.base_url() + std::string(path),
                                     .headers = {{"content-type", "application/json"}},
                                     .body = R"({"stream":true})"};
  for (auto _ : state) {
    service.enqueue(route, ostrel::test::sse_response(pieces));
    std::size_t received = 0;
    auto response = ostrel::infra::http_stream(request, [&](std::string_view bytes) {
      received += bytes.size();
      return true;
    });
    if (!response || received != body.size()) {
      state.SkipWithError("the stream did not arrive whole");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["stream_bytes"] = static_cast<double>(body.size());
}

void BM_ReceivingTheOpenAiStreamOnly(benchmark::State& state) {
  receive_only(state, LlmRoute::openai_chat_completions, "/v1/chat/completions", openai_stream(write_arguments()));
}
BENCHMARK(BM_ReceivingTheOpenAiStreamOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReceivingTheAnthropicStreamOnly(benchmark::State& state) {
  receive_only(state, LlmRoute::anthropic_messages, "/v1/messages", anthropic_stream(write_arguments()));
}
BENCHMARK(BM_ReceivingTheAnthropicStreamOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
