#pragma once
// What the streamed steps of the three wire formats share: small text and time
// helpers, the budget summary of a result, the classification of a stream that
// failed, and the reader that turns a streamed body into server-sent-event
// frames (data lines joined, "event:" names, dispatch on a blank line) and
// hands each frame to the step's own handler.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "llm/budget_fitting.hpp"
#include "llm/diagnostics/payload_dump.hpp"
#include "llm/diagnostics/raw_sse_dump.hpp"
#include "llm/diagnostics/stream_gateway.hpp"
#include "llm/step_result.hpp"
#include "infra/net/sse.hpp"
#include "llm/stream_step_request.hpp"
#include "llm/transport/streamed_request.hpp"

namespace ostrel::llm {

using StepClock = std::chrono::steady_clock;

// Whole milliseconds from `start` until now.
std::uint64_t millis_since(StepClock::time_point start);

ContextCompactionSummary compaction_summary(const PreparedBudgetMessages& prepared);

// The names a payload or raw-stream dump of one attempt is filed under.
DumpRequest step_dump_request(const StreamStepRequest& request, std::string_view provider,
                              std::string_view endpoint_group, std::uint64_t attempt);

// What each attempt reports before its body goes: the long-term memory's share
// of the payload, the context usage event, the prompt's metrics and the usage
// record of a payload sent.
void report_attempt_sending(const StreamStepRequest& request, std::string_view provider, std::string_view model,
                            std::uint64_t attempt, bool compact_mode, const PreparedBudgetMessages& prepared,
                            const infra::Json& tool_definitions);

// A chunk time-out or a broken body: a failure a step may replay when nothing
// arrived before it.
bool is_stall_error(std::string_view error);

// A chunk time-out ("Stream timeout - no data received for " and the seconds).
bool is_chunk_timeout_error(std::string_view error);

// How a failed stream is logged: "first_payload_timeout" with the detail
// "no_first_stream_payload" for a time-out before any payload,
// "stream_error_before_payload" for another failure before any payload,
// "chunk_timeout_or_stream_error" after one; the detail is then the error.
struct StreamFailureClass {
  std::string_view reason;
  std::string detail;
};
StreamFailureClass classify_stream_failure(std::string_view error, bool saw_payload);

// The names of one streamed attempt, as its logs and diagnostics carry them.
struct StreamLabels {
  std::string_view provider;
  std::string_view endpoint_group;
  std::string_view request_id;
  std::uint32_t step = 0;
  std::uint64_t attempt = 1;
  bool log_first_payload = true;  // "api.stream_first_payload" on the first non-empty data
  // The data "[DONE]" ends the stream at once, whether or not the server
  // closes the connection (the OpenAI-compatible format); elsewhere it is skipped.
  bool done_ends_stream = false;
};

// One complete frame: its "event:" name (possibly empty) and its data lines
// joined with "\n".
struct SseFrame {
  std::string_view event;
  std::string_view data;
};
using SseFrameHandler = std::function<std::expected<void, std::string>(const SseFrame&)>;
// A line outside the event fields that holds a JSON text ("{...}" without
// "data:"), as some servers write an error in the middle of a stream.
using SseBareLineHandler = std::function<std::expected<void, std::string>(std::string_view line)>;

// The frame assembly of one response. Lines end at CR LF, LF or a CR alone. A
// frame whose data is exactly "[DONE]" is recorded but not handed on; it ends
// the stream when the labels say so (the rest of the body is not read).
class SseFrameReader {
 public:
  // `dump` (optional) must outlive the reader.
  SseFrameReader(StreamLabels labels, SseFrameHandler on_frame, RawSseDump* dump = nullptr);

  // Lines starting with "{" that are no event field go to `handler` (recorded
  // as frames without a name); without one they are ignored like any other line.
  void on_bare_json_line(SseBareLineHandler handler) { on_bare_line_ = std::move(handler); }

  // One received chunk: recorded, counted, cut into lines, frames dispatched.
  // Fails with the line cutter's or the handler's error.
  std::expected<void, std::string> take_chunk(std::string_view bytes);

  // The end of the body: logs it, records the unterminated rest in the raw
  // dump, takes that rest as the last line and dispatches a frame still open.
  std::expected<void, std::string> finish();

  // Logs a failed wait with what the stream carried last ("api.stream_stall").
  void log_failure(std::string_view error) const;

  bool saw_payload() const { return saw_payload_; }
  // Some bytes arrived, if only comment lines: the server is alive.
  bool saw_bytes() const { return saw_bytes_; }
  // The last chunk held more than comment lines (": ping") and blank lines.
  bool last_chunk_carried_events() const { return last_chunk_carried_events_; }
  // A "[DONE]" frame ended the stream; nothing after it is read.
  bool done() const { return done_; }
  // After the body's end: whether the stream was cut short, `ended` saying
  // whether it carried the format's finish reason or end marker as the step
  // read them (a "[DONE]" that ended it counts too). A relay in front of a
  // server that died mid-answer closes such a stream cleanly. Logged when cut.
  bool cut_short(bool ended) const;
  StepClock::time_point started() const { return started_; }
  const StreamGatewayResponseDiagnostics& diagnostics() const { return diagnostics_; }

 private:
  std::expected<void, std::string> take_line(std::string_view line);
  std::expected<void, std::string> dispatch();
  std::expected<void, std::string> dispatch_bare(std::string_view line);

  StreamLabels labels_;
  SseFrameHandler on_frame_;
  SseBareLineHandler on_bare_line_;
  RawSseDump* dump_;
  StepClock::time_point started_ = StepClock::now();
  StreamGatewayResponseDiagnostics diagnostics_;
  infra::SseLineBuffer line_buffer_;
  std::vector<std::string> lines_;  // the lines of the last chunk, storage kept for the next
  std::string event_name_;
  std::string event_data_;
  bool saw_payload_ = false;
  bool saw_bytes_ = false;
  bool done_ = false;
  bool last_chunk_carried_events_ = false;
};

// A body read that did not reach its end: `during_wait` for a failed chunk
// wait (stop, time-out, broken body, heartbeat error), false for an error of
// a line or a frame. `kept_alive`: the wait timed out before the first
// payload on a stream that had sent keep-alive comments, so the server was
// still at work (a replay would read the same prompt again).
struct SseReadFailure {
  std::string error;
  bool during_wait = false;
  bool kept_alive = false;
};

using StreamHeartbeat = std::function<std::expected<void, std::string>()>;

// Reads the body to its end (or to a "[DONE]" that ends it) through `reader`: each wait gives way to the
// token, ends after the initial chunk time-out until the first payload and the
// follow-up one after it, and runs `heartbeat` at the progress interval
// without extending the time-out. After the first payload the time-out counts
// from the last chunk that carried events: comment lines alone (a keep-alive)
// do not extend it. Before it, a keep-alive shows the server at work on the
// prompt: the initial time-out counts from the last bytes received, and the
// whole wait for the first payload is bounded by the follow-up time-out. A
// time-out before the first payload fails with the chunk time-out's text
// followed by the user's words naming the wait and its setting.
std::expected<void, SseReadFailure> read_sse_body(LlmResponse& response, const std::stop_token& token,
                                                  SseFrameReader& reader, const StreamHeartbeat& heartbeat);

}  // namespace ostrel::llm
