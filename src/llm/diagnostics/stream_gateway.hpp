#pragma once
// The last few raw pieces of one streamed attempt, kept so that a stream that
// stalls or breaks can be logged with what the gateway sent last. The ring is
// bounded (6 pieces of at most 700 characters), whatever the stream's length.
// Response text reaches the log only in the debug profile; otherwise the
// event carries counts and a hash of the excerpt.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::llm {

struct StreamGatewayResponseEntry {
  std::string data;  // the last 700 characters, "...[truncated]" in front when cut
  std::optional<std::string> event;
  std::string kind;  // "chunk" or "frame"; "open_frame" / "trailing_buffer" when logging
  std::uint64_t bytes = 0;
  std::uint64_t chars = 0;
};

struct StreamGatewayResponseDiagnostics {
  std::deque<StreamGatewayResponseEntry> entries;  // oldest first, at most 6
  std::uint64_t chunk_count = 0;
  std::uint64_t frame_count = 0;
  std::uint64_t bytes = 0;
};

// Remembers one piece, dropping the oldest when six are held (its storage is
// reused: a piece is kept for every frame of a stream). Counters are the
// caller's (see count_chunk / count_frame).
void push_entry(StreamGatewayResponseDiagnostics& diagnostics, std::string_view kind,
                std::optional<std::string_view> event, std::uint64_t byte_length, std::string_view text);

// Saturating counter updates of one received chunk and one parsed frame.
void count_chunk(StreamGatewayResponseDiagnostics& diagnostics, std::uint64_t byte_length);
void count_frame(StreamGatewayResponseDiagnostics& diagnostics);

struct StreamFailure {
  std::string provider;
  std::string endpoint_group;
  std::string request_id;
  std::uint32_t step = 0;
  std::uint64_t attempt = 0;
  std::uint64_t elapsed_ms = 0;
  std::string status;  // "first_payload_timeout", "chunk_timeout_or_stream_error", ...
  std::string reason;
  bool saw_stream_payload = false;
};

// Writes "api.stream_stall" with the counters and the excerpt's hash (the
// excerpt itself only in the debug profile) and, in the debug profile, one
// "[llm] stream_gateway_response ..." line per kept piece. The frame being
// assembled and the unparsed trailing bytes join the ring's pieces first.
void log_stream_gateway_response_on_error(const StreamFailure& failure,
                                          const StreamGatewayResponseDiagnostics& diagnostics,
                                          std::string_view trailing_buffer, std::string_view open_frame_event,
                                          std::string_view open_frame_text);

}  // namespace ostrel::llm
