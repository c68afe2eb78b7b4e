// The ring of the last gateway pieces and what a failed stream logs of it.
#include <gtest/gtest.h>

#include <string>

#include "infra/log/log.hpp"
#include "llm/diagnostics/memory_payload_log.hpp"
#include "llm/diagnostics/stream_gateway.hpp"
#include "log_fixture.hpp"

namespace ostrel::llm {
namespace {

// Checks the small ring that keeps the latest stream pieces and what
// log_stream_gateway_response_on_error writes from it when a stream fails. push_entry fills the
// ring, while count_chunk and count_frame keep totals that go on growing after old pieces are
// dropped. The debug profile logs the pieces themselves, the release profile only an event with a
// hash. The failure used throughout has a 200-character reason, long enough to show where it is
// cut. The last test covers a separate log entry that measures the memory text in the final
// messages.
StreamFailure failure() {
  return StreamFailure{"openai", "openai_chat_completions", "req-1", 2, 1, 1500, "chunk_timeout_or_stream_error",
                       std::string(200, 'r'), true};
}

// The search moves on by one character after each hit, so overlapping matches would be counted
// too.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
  return n;
}

TEST(StreamGatewayRing, KeepsTheLastSixPiecesCutToTheirTails) {
  StreamGatewayResponseDiagnostics ring;
  // Ten pushes into a ring of six drop c0 to c3 and leave c4 as the oldest.
  for (int i = 0; i < 10; ++i) push_entry(ring, "chunk", std::nullopt, 2, "c" + std::to_string(i));
  ASSERT_EQ(ring.entries.size(), 6u);
  EXPECT_EQ(ring.entries.front().data, "c4");
  EXPECT_EQ(ring.entries.back().data, "c9");

  // Of 2000 characters the last 700 are kept, and the marker stands in front because the beginning
  // is what was lost. The chars field still gives the full length.
  std::string frame = std::string(1300, 'x') + std::string(700, 'y');
  push_entry(ring, "frame", "message", frame.size(), frame);
  EXPECT_EQ(ring.entries.back().data, "...[truncated]" + std::string(700, 'y'));
  EXPECT_EQ(ring.entries.back().chars, 2000u);
  EXPECT_EQ(ring.entries.back().event, "message");
  EXPECT_EQ(ring.entries.front().data, "c5");

  count_chunk(ring, 10);
  // The byte total stops at the largest value; plain addition of 10 would wrap round to 9.
  count_chunk(ring, std::numeric_limits<std::uint64_t>::max());
  count_frame(ring);
  EXPECT_EQ(ring.chunk_count, 2u);
  EXPECT_EQ(ring.bytes, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(ring.frame_count, 1u);
}

TEST(StreamGatewayLog, DebugProfileNumbersTheKeptPiecesWithOpenFrameAndTrailingBytes) {
  test::LoggedHome logged("debug");
  StreamGatewayResponseDiagnostics ring;
  for (int i = 0; i < 6; ++i) push_entry(ring, "frame", std::nullopt, 3, "f" + std::to_string(i));
  // The open frame and the unparsed rest are not in the ring, so they are passed separately and
  // logged after its pieces.
  log_stream_gateway_response_on_error(failure(), ring, "tail\xff", "  delta ", "{\"partial\":");
  auto log = logged.log();
  EXPECT_NE(log.find("\"gateway_response_excerpt\":"), std::string::npos);
  EXPECT_NE(log.find("\"gateway_response_trailing_bytes\":5"), std::string::npos);
  // The event cuts the reason to 160 characters.
  EXPECT_NE(log.find("\"reason\":\"" + std::string(160, 'r') + "...[truncated]\""), std::string::npos);
  // The last 4 ring pieces, the open frame and the trailing bytes, numbered 1 to 6.
  EXPECT_NE(log.find("seq=1 kind=frame event=- bytes=3 chars=2 data=f2"), std::string::npos) << log;
  EXPECT_NE(log.find("seq=5 kind=open_frame event=delta bytes=11 chars=11 data={\"partial\":"), std::string::npos);
  // Both counts are 5: the invalid byte is one byte as received and one replacement character once
  // decoded, although that character takes three bytes in the log.
  EXPECT_NE(log.find("seq=6 kind=trailing_buffer event=- bytes=5 chars=5 data=tail\xEF\xBF\xBD"), std::string::npos);
  EXPECT_EQ(log.find("data=f1"), std::string::npos);
  // The trailing space keeps the separate stream_gateway_response_empty line out of the count.
  EXPECT_EQ(count(log, "[llm] stream_gateway_response "), 6u);
}

TEST(StreamGatewayLog, OutsideDebugOnlyTheEventWithItsHash) {
  test::LoggedHome logged("release");
  StreamGatewayResponseDiagnostics ring;
  push_entry(ring, "chunk", std::nullopt, 6, "secret");
  log_stream_gateway_response_on_error(failure(), ring, "", "", "   ");
  auto log = logged.log();
  EXPECT_NE(log.find("\"event\":\"api.stream_stall\""), std::string::npos) << log;
  // The hash covers the ring's piece alone, so the blank open frame adds nothing to it.
  EXPECT_NE(log.find("\"gateway_response_hash\":\"" + infra::hash_identifier("secret") + "\""), std::string::npos);
  EXPECT_EQ(log.find("gateway_response_excerpt\""), std::string::npos);
  EXPECT_EQ(log.find("secret"), std::string::npos);
  EXPECT_EQ(log.find("stream_gateway_response"), std::string::npos);
}

TEST(StreamGatewayLog, NoPiecesInDebugGivesTheEmptyLine) {
  test::LoggedHome logged("debug");
  log_stream_gateway_response_on_error(failure(), {}, "", "", "");
  // Unlike the event, this line carries the reason uncut, all 200 characters.
  EXPECT_NE(logged.log().find("[llm] stream_gateway_response_empty provider=openai endpoint_group=openai_chat_completions "
                              "request=req-1 step=2 attempt=1 reason=" + std::string(200, 'r')),
            std::string::npos);
}

TEST(MemoryPayloadLog, MeasuresTheFirstUserMessageCarryingMemory) {
  test::LoggedHome logged("debug");
  RuntimeMemoryTrace trace{"project:x", std::nullopt, 2, 5};
  // Neither message counts: the first has the tag but comes from the assistant, and the second is
  // from the user but holds it in a context block, not a text block.
  std::vector<AnthropicMessage> silent = {
      {"assistant", {TextBlock{"<long_term_memory>a</long_term_memory>"}}},
      {"user", {ContextPayloadBlock{"transcript_v1", "<long_term_memory>"}}},
  };
  log_runtime_memory_payload_event("r", 1, 1, trace, silent);
  // Without a trace nothing is logged, even though this user message does carry the tag.
  log_runtime_memory_payload_event("r", 1, 1, std::nullopt,
                                   {{"user", {TextBlock{"<long_term_memory>"}}}});
  EXPECT_EQ(logged.log().find("memory"), std::string::npos);

  std::vector<AnthropicMessage> messages = silent;
  // The tags take 18 and 19 characters and "ab" 2, and the thinking block adds 2 more, giving 41.
  // The count is in characters, not bytes, and covers every block of the message.
  messages.push_back({"user", {TextBlock{"<long_term_memory>ab</long_term_memory>"}, ThinkingBlock{"日本"}}});
  log_runtime_memory_payload_event("r", 4, 2, trace, messages);
  auto log = logged.log();
  EXPECT_NE(log.find("[memory] Final runtime memory payload ready (request=r step=4 attempt=2 scope_key=project:x "
                     "scope_hint=- selected_sessions=2 selected_fragments=5 injected_chars=41 est_tokens="),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\"injected_chars\":41"), std::string::npos);
  EXPECT_NE(log.find("\"status\":\"payload_ready\""), std::string::npos);
}

}  // namespace
}  // namespace ostrel::llm
