/*
 * Reads the server-sent events of one streamed reply and supplies the records kept around each
 * attempt. read_sse_body waits for chunks and gives them to an SseFrameReader, which splits them
 * into lines, gathers data lines into an event and passes it to the frame handler at the blank
 * line. What the reader has seen so far decides how long the next wait may last. After the last
 * chunk finish() must run, since an event may still be unclosed. The reader's diagnostics and
 * half-read event stay available to log_failure.
 */
#include "llm/streamed_step_support.hpp"

#include <span>
#include <utility>

#include <fmt/core.h>

#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "llm/context_usage_report.hpp"
#include "llm/diagnostics/memory_payload_log.hpp"
#include "llm/llm_settings.hpp"
#include "llm/transport/sse_lines.hpp"
#include "llm/transport/stream_errors.hpp"
#include "llm/usage/usage_recording.hpp"

namespace ostrel::llm {

using infra::Json;

std::uint64_t millis_since(StepClock::time_point start) {
  // `start` must not lie ahead of the clock, because the cast would turn a negative span into a
  // huge number. Fractions are dropped: 1.9 ms gives 1.
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(StepClock::now() - start).count());
}

ContextCompactionSummary compaction_summary(const PreparedBudgetMessages& prepared) {
  return ContextCompactionSummary{.autocompact_status = prepared.autocompact_status,
                                  .estimated_tokens_before = prepared.estimated_tokens_before,
                                  .estimated_tokens_after = prepared.estimated_tokens_after,
                                  .estimated_total_tokens_after = prepared.estimated_total_tokens_after,
                                  .fixed_estimated_tokens = prepared.fixed_estimated_tokens,
                                  .autocompact_triggered = prepared.autocompact_triggered,
                                  .total_prompt_over_budget = prepared.total_prompt_over_budget};
}

DumpRequest step_dump_request(const StreamStepRequest& request, std::string_view provider,
                              std::string_view endpoint_group, std::uint64_t attempt) {
  return DumpRequest{.provider = std::string(provider),
                     .endpoint_group = std::string(endpoint_group),
                     .session_id = std::string(request.session_id),
                     .request_id = std::string(request.request_id),
                     .step = request.step,
                     .attempt = attempt,
                     .folder = request.dump_folder,
                     .turn_diagnostics = request.turn_diagnostics};
}

// Reports one attempt four ways: the memory payload log, the context usage event, the prompt
// metrics and the usage record. Each carries the request id, so they can be matched later.
void report_attempt_sending(const StreamStepRequest& request, std::string_view provider, std::string_view model,
                            std::uint64_t attempt, bool compact_mode, const PreparedBudgetMessages& prepared,
                            const Json& tool_definitions) {
  log_runtime_memory_payload_event(std::string(request.request_id), request.step, attempt, request.memory_trace,
                                   prepared.messages);
  emit_context_usage_event(request.emitter, request.request_id, request.step, attempt, prepared);
  log_prompt_payload_metrics(provider, request.request_id, compact_mode, request.system_prompt, prepared.messages,
                             tool_definitions, &prepared.message_measures);
  record_payload_sent_usage(request.session_file, request.session_id, request.request_id, request.step, attempt,
                            provider, model);
}

bool is_chunk_timeout_error(std::string_view error) {
  // The space after the prefix keeps a longer word with the same beginning from matching. The
  // prefix with nothing after it does not match either.
  return error.starts_with(stream_timeout_prefix) && error.substr(stream_timeout_prefix.size()).starts_with(' ');
}

bool is_stall_error(std::string_view error) {
  // The decoding error may stand anywhere in the text, while a time-out counts only at its start.
  return is_chunk_timeout_error(error) || error.find(body_decoding_error) != std::string_view::npos;
}

// A payload already seen outweighs the kind of error: a time-out then keeps its full text under
// "chunk_timeout_or_stream_error". The same time-out before any payload becomes
// "first_payload_timeout" with a fixed detail.
StreamFailureClass classify_stream_failure(std::string_view error, bool saw_payload) {
  if (saw_payload) return {"chunk_timeout_or_stream_error", std::string(error)};
  if (is_chunk_timeout_error(error)) return {"first_payload_timeout", "no_first_stream_payload"};
  return {"stream_error_before_payload", std::string(error)};
}

namespace {

// A server that never ends a line or an event must not grow them without end;
// no real frame comes near this.
constexpr std::size_t max_pending_event_bytes = max_reply_bytes;

std::string oversized_event_error() {
  return fmt::format("Stream error: a server-sent event grew past {} bytes", max_pending_event_bytes);
}

}  // namespace

// `dump` may be null, and then nothing is dumped; otherwise it must stay valid for as long as the
// reader is used.
SseFrameReader::SseFrameReader(StreamLabels labels, SseFrameHandler on_frame, RawSseDump* dump)
    : labels_(labels), on_frame_(std::move(on_frame)), dump_(dump) {}

// Takes bytes cut at any point; an unfinished line waits in line_buffer_ for the next chunk. Dump
// and diagnostics are fed before the done_ check, so bytes after the end marker are recorded but
// not parsed.
std::expected<void, std::string> SseFrameReader::take_chunk(std::string_view bytes) {
  if (dump_) dump_->record_chunk(bytes);
  count_chunk(diagnostics_, bytes.size());
  // Keep-alive comments count too: this flag moves read_sse_body from the silent wait to the
  // keep-alive waits.
  if (!bytes.empty()) saw_bytes_ = true;
  // A chunk may end inside a multi-byte character, so the diagnostics get a sanitized copy while
  // the parser below still works on the raw bytes.
  if (infra::is_valid_utf8(bytes))
    push_entry(diagnostics_, "chunk", std::nullopt, bytes.size(), bytes);
  else
    push_entry(diagnostics_, "chunk", std::nullopt, bytes.size(), infra::utf8_sanitize(bytes));
  if (done_) return {};
  // A partial line left from before continues with these bytes.
  const bool continues_line = !line_buffer_.pending.empty() && !line_buffer_.pending.starts_with(':');
  // lines_ is reused between chunks, and only its first *count entries belong to this one.
  auto count = drain_sse_lines_into(line_buffer_, bytes, lines_);
  if (!count) return std::unexpected(count.error());
  if (line_buffer_.pending.size() > max_pending_event_bytes) return std::unexpected(oversized_event_error());
  const auto lines = std::span(lines_).first(*count);
  // True when the chunk holds more than blank lines and comments, counting a line it finishes or
  // leaves open. ": ping" and a blank line give false, so such keep-alives do not extend the wait
  // for events; "data: x" or a lone "dat" gives true.
  last_chunk_carried_events_ = continues_line ||
                               (!line_buffer_.pending.empty() && !line_buffer_.pending.starts_with(':')) ||
                               std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
                                 return !infra::trim_whitespace_end(line).empty() && !line.starts_with(':');
                               });
  for (const std::string& raw : lines) {
    if (auto ok = take_line(infra::trim_whitespace_end(raw)); !ok) return ok;
    // Lines after the end marker in the same chunk are dropped.
    if (done_) break;
  }
  return {};
}

// Flushes what the body's end left open; call it once, after the last chunk. An error from the
// frame handler can therefore still surface here.
std::expected<void, std::string> SseFrameReader::finish() {
  infra::log_text("INFO", "[api] stream ended normally");
  // Recorded before the drain below, which consumes the pending bytes.
  if (dump_) dump_->record_trailing(line_buffer_.pending);
  if (done_) return {};
  // A server may close the body without ending its last line: that line
  // still counts (an error object as the last bytes, say).
  if (!line_buffer_.pending.empty()) {
    // The added newline completes the line, so it takes the same path as any other.
    auto lines = drain_sse_lines(line_buffer_, "\n");
    if (!lines) return std::unexpected(lines.error());
    for (const std::string& raw : *lines) {
      if (auto ok = take_line(infra::trim_whitespace_end(raw)); !ok) return ok;
      if (done_) return {};
    }
  }
  // Data without its closing blank line is still dispatched; an event name alone is not.
  if (event_data_.empty()) return {};
  return dispatch();
}

// `ended` tells whether the caller found its format's own sign of an end; done_ covers a "[DONE]"
// that ends the stream. Each call that returns true writes the warning again.
bool SseFrameReader::cut_short(bool ended) const {
  if (ended || done_) return false;
  infra::log_args("WARN",
                  "[api] provider={} request={} step={} stream ended without a finish reason or its end marker: the "
                  "answer was cut short",
                  labels_.provider, labels_.request_id, labels_.step);
  return true;
}

void SseFrameReader::log_failure(std::string_view error) const {
  StreamFailureClass failure_class = classify_stream_failure(error, saw_payload_);
  // The unfinished line and the event gathered so far go along, so the log shows where the stream
  // stopped.
  log_stream_gateway_response_on_error(StreamFailure{.provider = std::string(labels_.provider),
                                                     .endpoint_group = std::string(labels_.endpoint_group),
                                                     .request_id = std::string(labels_.request_id),
                                                     .step = labels_.step,
                                                     .attempt = labels_.attempt,
                                                     .elapsed_ms = millis_since(started_),
                                                     .status = std::string(failure_class.reason),
                                                     .reason = std::move(failure_class.detail),
                                                     .saw_stream_payload = saw_payload_},
                                       diagnostics_, line_buffer_.pending, event_name_, event_data_);
}

// Expects a line already trimmed at its end, so a carriage return is gone and a line of spaces
// counts as blank. Comments and fields other than "data:" and "event:" fall through and are
// ignored.
std::expected<void, std::string> SseFrameReader::take_line(std::string_view line) {
  if (line.empty()) {
    // A blank line without data drops the name, so it cannot stick to the next event: "event:
    // ping" alone never reaches the handler.
    if (event_data_.empty()) {
      event_name_.clear();
      return {};
    }
    return dispatch();
  }
  if (line.starts_with("data:")) {
    std::string_view payload = infra::trim_whitespace(line.substr(5));
    // An empty data line adds no newline to the event and does not count as the first payload.
    if (payload.empty()) return {};
    if (!saw_payload_) {
      // From here on read_sse_body waits with the follow-up time-out, and classify_stream_failure
      // no longer reports a failure before the payload. The log entry is written at most once per
      // reader.
      saw_payload_ = true;
      if (labels_.log_first_payload)
        infra::log_event("INFO", "api.stream_first_payload",
                         Json{{"provider", labels_.provider},
                              {"endpoint_group", labels_.endpoint_group},
                              {"request_id", labels_.request_id},
                              {"step", labels_.step},
                              {"attempt", labels_.attempt},
                              {"dur_ms", millis_since(started_)},
                              {"status", "ok"}});
    }
    // Several data lines form one payload: "data: a" and "data: b" give "a", a newline and "b".
    // The size is checked after each addition, so many short lines cannot get around the bound on
    // a single pending line.
    if (!event_data_.empty()) event_data_ += '\n';
    event_data_ += payload;
    if (event_data_.size() > max_pending_event_bytes) return std::unexpected(oversized_event_error());
    // A server may keep the connection open after "[DONE]", or never send the blank line after it.
    if (labels_.done_ends_stream && event_data_ == "[DONE]") return dispatch();
  } else if (line.starts_with("event:")) {
    // A second "event:" line before the blank line replaces the first name.
    event_name_ = infra::trim_whitespace(line.substr(6));
  } else if (on_bare_line_ && line.starts_with('{')) {
    return dispatch_bare(line);
  }
  return {};
}

// Hands over a JSON line that came without "data:" at once, with no wait for a blank line. An
// event being gathered is left as it is.
std::expected<void, std::string> SseFrameReader::dispatch_bare(std::string_view line) {
  if (dump_) dump_->record_frame("", line);
  count_frame(diagnostics_);
  push_entry(diagnostics_, "frame", std::nullopt, line.size(), line);
  return on_bare_line_(line);
}

// Reached from a blank line, from a "[DONE]" that ends the stream, and from finish() for an
// unclosed event. The callers make sure that event_data_ is not empty.
std::expected<void, std::string> SseFrameReader::dispatch() {
  if (dump_) dump_->record_frame(event_name_, event_data_);
  count_frame(diagnostics_);
  std::optional<std::string_view> name;
  if (!event_name_.empty()) name = event_name_;
  push_entry(diagnostics_, "frame", name, event_data_.size(), event_data_);
  // The marker never reaches the handler. Where the labels do not let it end the stream, it is
  // dropped and reading goes on.
  if (event_data_ == "[DONE]")
    done_ = labels_.done_ends_stream;
  else if (auto ok = on_frame_(SseFrame{event_name_, event_data_}); !ok)
    return ok;
  // Cleared only after success: when the handler fails, name and data stay for log_failure to
  // show.
  event_data_.clear();
  event_name_.clear();
  return {};
}

namespace {

// The wait for the next chunk: which time-out, counted from when.
struct NextWait {
  enum class Kind {
    after_payload,
    silent,           // nothing received yet
    quiet_keepalive,  // the keep-alives stopped
    whole_wait,       // the keep-alives went on, no answer began
  };
  std::chrono::seconds timeout;
  std::chrono::steady_clock::time_point from;
  Kind kind;
};

// Chooses the deadline for the next chunk. After the first payload the follow-up time-out runs
// from the last chunk with events; before any byte the initial one runs from the start. With only
// keep-alives so far, two deadlines compete and the earlier one wins.
NextWait next_wait(const SseFrameReader& reader, std::chrono::steady_clock::time_point started,
                   std::chrono::steady_clock::time_point last_events, std::chrono::steady_clock::time_point last_bytes) {
  using Kind = NextWait::Kind;
  if (reader.saw_payload()) return {followup_stream_chunk_timeout(), last_events, Kind::after_payload};
  if (!reader.saw_bytes()) return {initial_stream_chunk_timeout(), started, Kind::silent};
  const NextWait quiet{initial_stream_chunk_timeout(), last_bytes, Kind::quiet_keepalive};
  const NextWait whole{followup_stream_chunk_timeout(), started, Kind::whole_wait};
  // With time-outs of, say, 60 and 300 seconds, a last keep-alive at second 100 gives 160 against
  // 300, so the quiet wait is used. One at second 250 gives 310 against 300, so the whole wait
  // ends it. A tie goes to the quiet wait.
  return quiet.from + quiet.timeout <= whole.from + whole.timeout ? quiet : whole;
}

// The user's words for a wait for the first payload that timed out.
std::string first_payload_timeout_words(const NextWait& wait) {
  const auto seconds = wait.timeout.count();
  switch (wait.kind) {
    case NextWait::Kind::whole_wait:
      return fmt::format(
          "The model service kept the connection alive but no answer began within {} seconds "
          "(LLM_FOLLOWUP_STREAM_CHUNK_TIMEOUT_SECS bounds this wait, at most 3600 seconds). It may still be "
          "reading a long prompt: raise LLM_FOLLOWUP_STREAM_CHUNK_TIMEOUT_SECS, or shorten the conversation.",
          seconds);
    case NextWait::Kind::quiet_keepalive:
      return fmt::format(
          "The model service kept the connection alive while it read the prompt, then sent nothing for {} "
          "seconds and no answer began (LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS sets this wait, at most 600 "
          "seconds). Check that it is still running, then try again.",
          seconds);
    // Serves the silent wait; read_sse_body does not ask for words once a payload has arrived.
    default:
      return fmt::format(
          "The model service sent no response within {} seconds: it took the request but no answer began "
          "(LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS sets this wait, at most 600 seconds). Check that it is running "
          "and reachable; for a server that reads long prompts slowly, raise LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS.",
          seconds);
  }
}

}  // namespace

// Reads until the body ends, the reader is done or something fails. The second value of
// SseReadFailure is true when the stream itself failed and false when the reader or its handler
// returned the error.
std::expected<void, SseReadFailure> read_sse_body(LlmResponse& response, const std::stop_token& token,
                                                  SseFrameReader& reader, const StreamHeartbeat& heartbeat) {
  const auto started = std::chrono::steady_clock::now();
  auto last_events = started;
  auto last_bytes = started;
  for (;;) {
    // Chosen anew for each chunk, as the last one may have changed the phase. The time-out counts
    // from wait.from and not from this call, so a keep-alive cannot restart the whole wait.
    const NextWait wait = next_wait(reader, started, last_events, last_bytes);
    StreamItem item = next_stream_item_or_cancel_with_heartbeat(
        response, token,
        ChunkWait{.chunk_timeout = wait.timeout,
                  .heartbeat_interval = stream_progress_heartbeat_interval(),
                  .heartbeat = heartbeat,
                  .counted_from = wait.from});
    if (auto* failed = std::get_if<StreamFailed>(&item)) {
      SseReadFailure failure{std::move(failed->error), true};
      // Other failures and time-outs after the first payload keep their text. The user's words are
      // appended, so the error still starts with the time-out prefix and is_chunk_timeout_error
      // still recognizes it.
      if (wait.kind != NextWait::Kind::after_payload && is_chunk_timeout_error(failure.error)) {
        failure.kept_alive = wait.kind != NextWait::Kind::silent;
        failure.error += fmt::format(" {} {}", model_provider_error_marker, first_payload_timeout_words(wait));
      }
      return std::unexpected(std::move(failure));
    }
    if (std::holds_alternative<StreamEnded>(item)) break;
    if (auto ok = reader.take_chunk(std::get<StreamData>(item).bytes); !ok)
      return std::unexpected(SseReadFailure{ok.error(), false});
    // Taken after the chunk was handled, so time spent in the frame handler is not charged to the
    // server.
    last_bytes = std::chrono::steady_clock::now();
    if (reader.last_chunk_carried_events()) last_events = last_bytes;
    // Leaves at once on the end marker, without waiting for the server to close the connection.
    if (reader.done()) break;
  }
  // Runs for both ways out of the loop; when the reader is already done it only logs and records
  // the trailing bytes.
  if (auto ok = reader.finish(); !ok) return std::unexpected(SseReadFailure{ok.error(), false});
  return {};
}

}  // namespace ostrel::llm
