/*
 * Keeps a short memory of what a streamed attempt received and turns it into log records when the
 * attempt fails. While the stream runs, the caller updates the counters and pushes pieces into the
 * ring, in separate calls that do not touch each other's data. On failure,
 * log_stream_gateway_response_on_error copies the ring, adds what was still unfinished and writes
 * a summary event; in the debug profile text lines follow.
 */
#include "llm/diagnostics/stream_gateway.hpp"

#include <vector>

#include <fmt/format.h>

#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "llm/token_estimate.hpp"
#include "infra/saturating.hpp"

namespace ostrel::llm {

namespace {

constexpr std::size_t kMaxEntries = 6;
constexpr std::size_t kEntryChars = 700;
// Less than the pieces can hold together: six full ones give 6 * 700 = 4200 characters and five
// line breaks, of which the excerpt keeps about the last 1800.
constexpr std::size_t kExcerptChars = 1800;
constexpr std::size_t kReasonChars = 160;

void fill_entry(StreamGatewayResponseEntry& entry, std::string_view kind, std::optional<std::string_view> event,
                std::uint64_t byte_length, std::string_view text) {
  // Counted on the whole text, before the cut, so an entry's chars can be 5000 while its data
  // holds the last 700.
  const std::size_t chars = infra::utf8_char_count(text);
  assign_tail_for_budget(entry.data, text, chars, kEntryChars);
  // A reused entry may still carry the event of the piece it held before, so a missing event has
  // to clear it.
  if (event)
    entry.event.emplace(*event);
  else
    entry.event.reset();
  entry.kind.assign(kind);
  entry.bytes = byte_length;
  entry.chars = chars;
}

StreamGatewayResponseEntry make_entry(std::string_view kind, std::optional<std::string_view> event,
                                      std::uint64_t byte_length, std::string_view text) {
  StreamGatewayResponseEntry entry;
  fill_entry(entry, kind, event, byte_length, text);
  return entry;
}

}  // namespace

void push_entry(StreamGatewayResponseDiagnostics& diagnostics, std::string_view kind,
                std::optional<std::string_view> event, std::uint64_t byte_length, std::string_view text) {
  auto& entries = diagnostics.entries;
  while (entries.size() > kMaxEntries) entries.pop_front();
  if (entries.size() < kMaxEntries) {
    entries.push_back(make_entry(kind, event, byte_length, text));
    return;
  }
  // Exactly six are held here, since a larger ring was trimmed above. The front entry is taken out
  // before it is refilled and put at the back, so the order stays oldest first and the count stays
  // six.
  StreamGatewayResponseEntry reused = std::move(entries.front());
  entries.pop_front();
  fill_entry(reused, kind, event, byte_length, text);
  entries.push_back(std::move(reused));
}

void count_chunk(StreamGatewayResponseDiagnostics& diagnostics, std::uint64_t byte_length) {
  diagnostics.chunk_count = infra::saturating_add(diagnostics.chunk_count, 1);
  diagnostics.bytes = infra::saturating_add(diagnostics.bytes, byte_length);
}

void count_frame(StreamGatewayResponseDiagnostics& diagnostics) {
  diagnostics.frame_count = infra::saturating_add(diagnostics.frame_count, 1);
}

void log_stream_gateway_response_on_error(const StreamFailure& failure,
                                          const StreamGatewayResponseDiagnostics& diagnostics,
                                          std::string_view trailing_buffer, std::string_view open_frame_event,
                                          std::string_view open_frame_text) {
  std::vector<StreamGatewayResponseEntry> entries(diagnostics.entries.begin(), diagnostics.entries.end());
  if (!infra::trim_whitespace(open_frame_text).empty()) {
    auto name = infra::trim_whitespace(open_frame_event);
    entries.push_back(make_entry("open_frame", name.empty() ? std::nullopt : std::optional<std::string_view>(name),
                                 open_frame_text.size(), open_frame_text));
  }
  if (!trailing_buffer.empty()) {
    // Trailing bytes can end in the middle of a character, so the text is made valid UTF-8, while
    // the size passed on counts the raw bytes.
    auto decoded = infra::utf8_sanitize(trailing_buffer);
    entries.push_back(make_entry("trailing_buffer", std::nullopt, trailing_buffer.size(), decoded));
  }
  // A full ring with an open frame and trailing bytes makes eight pieces; the two oldest go, and
  // the unfinished ones at the end stay.
  if (entries.size() > kMaxEntries) entries.erase(entries.begin(), entries.end() - kMaxEntries);

  std::string joined;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += entries[i].data;
  }
  const std::string excerpt = truncate_tail_for_budget(joined, kExcerptChars);
  const bool debug = infra::current_log_profile() == infra::LogProfile::debug;

  infra::Json fields = {
      {"provider", failure.provider},
      {"endpoint_group", failure.endpoint_group},
      {"request_id", failure.request_id},
      {"step", failure.step},
      {"attempt", failure.attempt},
      {"dur_ms", failure.elapsed_ms},
      {"status", failure.status},
      {"reason", infra::truncate_value(failure.reason, kReasonChars)},
      {"saw_stream_payload", failure.saw_stream_payload},
      {"gateway_response_chunk_count", diagnostics.chunk_count},
      {"gateway_response_frame_count", diagnostics.frame_count},
      {"gateway_response_bytes", diagnostics.bytes},
      {"gateway_response_trailing_bytes", static_cast<std::uint64_t>(trailing_buffer.size())},
      {"gateway_response_excerpt_chars", static_cast<std::uint64_t>(infra::utf8_char_count(excerpt))},
      {"gateway_response_hash", infra::hash_identifier(excerpt)},
  };
  // Has to be added before the fields are moved into the event. The hash and length above come
  // from the same excerpt, so they describe it even in logs that leave it out.
  if (debug) fields["gateway_response_excerpt"] = excerpt;
  infra::log_event("WARN", "api.stream_stall", std::move(fields));

  if (!debug) return;
  if (entries.empty()) {
    infra::log_text("WARN", fmt::format("[llm] stream_gateway_response_empty provider={} endpoint_group={} request={} "
                                        "step={} attempt={} reason={}",
                                        failure.provider, failure.endpoint_group, failure.request_id, failure.step,
                                        failure.attempt, failure.reason));
    return;
  }
  // seq is the place in this list, starting at 1, not the position in the stream: after a long
  // stream the first line still says 1.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    infra::log_text("WARN", fmt::format("[llm] stream_gateway_response provider={} endpoint_group={} request={} "
                                        "step={} attempt={} seq={} kind={} event={} bytes={} chars={} data={}",
                                        failure.provider, failure.endpoint_group, failure.request_id, failure.step,
                                        failure.attempt, i + 1, entry.kind, entry.event.value_or("-"), entry.bytes,
                                        entry.chars, entry.data));
  }
}

}  // namespace ostrel::llm
