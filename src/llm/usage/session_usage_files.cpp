#include "llm/usage/session_usage_files.hpp"

#include <map>
#include <mutex>
#include <sstream>
#include <tuple>

#include <fmt/core.h>

#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/log/log.hpp"
#include "infra/text/json_members.hpp"
#include "runtime/session_record_files.hpp"

namespace ostrel::llm {

static_assert(runtime::is_session_record_name(session_usage_events_file), "a session record missing from the read-only list");
static_assert(runtime::is_session_record_name(session_usage_summary_file), "a session record missing from the read-only list");

using infra::Json;
using runtime::SessionUsageSummary;

namespace {

std::mutex& usage_files_lock() {
  static std::mutex lock;
  return lock;
}

Json event_line(std::string_view type, const UsageEventKey& e) {
  return Json{{"type", type},       {"session_id", e.session_id},     {"request_id", e.request_id},
              {"step", e.step},     {"attempt", e.attempt},           {"timestamp_ms", e.timestamp_ms},
              {"provider", e.provider}, {"model", e.model}};
}

std::uint64_t u64_member(const Json& line, const char* key) {
  auto it = line.find(key);
  return it != line.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

// Response usage by request, step and attempt: an attempt recorded twice
// counts once (its last line).
using ResponseKey = std::tuple<std::string, std::uint64_t, std::uint64_t>;
using ResponseUsage = std::map<ResponseKey, runtime::ProviderTokenUsageSummary>;

void fold_event(ResponseUsage& responses, const Json& line) {
  if (!line.is_object() || infra::text_member_or_empty(line, "type") != "response_completed") return;
  const ResponseKey key{infra::text_member_or_empty(line, "request_id"), u64_member(line, "step"),
                        u64_member(line, "attempt")};
  responses[key] = {
      .observed = infra::bool_member(line, "provider_usage_observed") == true,
      .input = u64_member(line, "provider_input_tokens"),
      .output = u64_member(line, "provider_output_tokens"),
      .cache_read_input = u64_member(line, "provider_cache_read_input_tokens"),
      .cache_creation_input = u64_member(line, "provider_cache_creation_input_tokens"),
  };
}

ResponseUsage fold_events(std::string_view events) {
  ResponseUsage responses;
  std::size_t start = 0;
  while (start < events.size()) {
    std::size_t end = events.find('\n', start);
    if (end == std::string_view::npos) end = events.size();
    if (auto line = infra::json_parse(events.substr(start, end - start))) fold_event(responses, *line);
    start = end + 1;
  }
  return responses;
}

SessionUsageSummary summarize(const ResponseUsage& responses) {
  SessionUsageSummary summary;
  auto& total = summary.provider_tokens;
  for (const auto& [key, r] : responses) {
    total.observed = total.observed || r.observed;
    total.input += r.input;
    total.output += r.output;
    total.cache_read_input += r.cache_read_input;
    total.cache_creation_input += r.cache_creation_input;
  }
  return summary;
}

// What the last append left in an events file, so the next append folds in
// its own line instead of reading the whole file again. Used only while the
// file's size is exactly what the cache expects; anything else (another
// writer, a truncated or replaced file) reads the file afresh.
struct FoldedEvents {
  std::uint64_t bytes = 0;
  ResponseUsage responses;
};

constexpr std::size_t max_folded_files = 64;

std::map<std::filesystem::path, FoldedEvents>& folded_events_by_file() {
  static std::map<std::filesystem::path, FoldedEvents> folded;
  return folded;
}

std::uint64_t size_or_zero(const std::filesystem::path& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

std::uint64_t modified_ms_or_zero(const std::filesystem::path& path) {
  std::error_code ec;
  auto modified = std::filesystem::last_write_time(path, ec);
  if (ec) return 0;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::file_clock::to_sys(modified).time_since_epoch())
                .count();
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, ms));
}

SessionUsageSummary summary_of(const std::filesystem::path& events_path, const FoldedEvents& folded) {
  SessionUsageSummary summary = summarize(folded.responses);
  summary.updated_at_ms = infra::now_unix_millis();
  summary.source_events =
      runtime::UsageEventsFingerprint{.bytes = folded.bytes, .modified_ms = modified_ms_or_zero(events_path)};
  return summary;
}

// The summary is derived from the events file and rebuilt from it whenever it
// does not match (see load_session_usage_summary), so it is replaced without
// a sync.
std::expected<void, std::string> write_summary(const std::filesystem::path& dir, const SessionUsageSummary& summary) {
  auto text = infra::json_dump(runtime::session_usage_summary_to_json(summary), 2);
  return infra::write_file_atomic_unsynced(dir / session_usage_summary_file, text);
}

// The events file folded afresh; the cache keeps it for the next append.
std::expected<FoldedEvents*, std::string> fold_events_file(const std::filesystem::path& events_path) {
  auto events = infra::read_file_to_string(events_path);
  if (!events) return std::unexpected(events.error());
  auto& folded = folded_events_by_file();
  if (!folded.contains(events_path) && folded.size() >= max_folded_files) folded.clear();
  return &folded.insert_or_assign(events_path, FoldedEvents{events->size(), fold_events(*events)}).first->second;
}

std::expected<SessionUsageSummary, std::string> read_summary_file(const std::filesystem::path& dir) {
  auto text = infra::read_file_to_string(dir / session_usage_summary_file);
  if (!text) return std::unexpected(text.error());
  auto value = infra::parse_ordered_json_limited(*text);
  if (!value) return std::unexpected(fmt::format("{}: {}", session_usage_summary_file, value.error()));
  return runtime::session_usage_summary_from_json(*value);
}

enum class SummaryWrite { skip, write };

std::expected<SessionUsageSummary, std::string> append_and_summarize(const std::filesystem::path& dir,
                                                                     const Json& line, SummaryWrite write) {
  std::lock_guard lock(usage_files_lock());
  auto events_path = dir / session_usage_events_file;
  const auto size_before = size_or_zero(events_path);
  if (auto appended = infra::append_json_line(events_path, line); !appended) return std::unexpected(appended.error());
  const auto size_after = size_or_zero(events_path);
  const auto line_bytes = infra::json_dump(line).size() + 1;  // the line and its line feed, as appended

  auto& folded = folded_events_by_file();
  auto cached = folded.find(events_path);
  FoldedEvents* events = nullptr;
  if (cached != folded.end() && cached->second.bytes == size_before && size_after == size_before + line_bytes) {
    fold_event(cached->second.responses, line);
    cached->second.bytes = size_after;
    events = &cached->second;
  } else {
    auto refolded = fold_events_file(events_path);
    if (!refolded) return std::unexpected(refolded.error());
    events = *refolded;
  }

  SessionUsageSummary summary = summary_of(events_path, *events);
  if (write == SummaryWrite::write) {
    if (auto written = write_summary(dir, summary); !written) return std::unexpected(written.error());
  }
  return summary;
}

}  // namespace

std::expected<SessionUsageSummary, std::string> record_payload_sent(const std::filesystem::path& session_dir,
                                                                    const UsageEventKey& event) {
  // A payload line changes no total: the summary file is left for the
  // response that follows (or for the next load to rebuild).
  return append_and_summarize(session_dir, event_line("payload_sent", event), SummaryWrite::skip);
}

std::expected<SessionUsageSummary, std::string> record_response_completed(const std::filesystem::path& session_dir,
                                                                          const UsageEventKey& event,
                                                                          const ProviderUsage& usage) {
  Json line = event_line("response_completed", event);
  line["provider_input_tokens"] = usage.input_tokens;
  line["provider_output_tokens"] = usage.output_tokens;
  line["provider_cache_read_input_tokens"] = usage.cache_read_input_tokens;
  line["provider_cache_creation_input_tokens"] = usage.cache_creation_input_tokens;
  line["provider_usage_observed"] = usage.usage_observed;
  return append_and_summarize(session_dir, line, SummaryWrite::write);
}

std::expected<SessionUsageSummary, std::string> load_session_usage_summary(const std::filesystem::path& session_dir) {
  std::lock_guard lock(usage_files_lock());
  const auto events_path = session_dir / session_usage_events_file;
  std::error_code ec;
  const bool has_events = std::filesystem::is_regular_file(events_path, ec);
  auto stored = read_summary_file(session_dir);
  if (!has_events) return stored;
  if (stored && stored->source_events && stored->source_events->bytes == size_or_zero(events_path)) return stored;

  // Missing, unreadable (a replace cut short by a power loss) or behind its
  // events file: rebuilt from the events and written back.
  auto folded = fold_events_file(events_path);
  if (!folded) return stored ? stored : std::unexpected(folded.error());
  SessionUsageSummary summary = summary_of(events_path, **folded);
  if (auto written = write_summary(session_dir, summary); !written)
    infra::log_args("INFO", "[session_usage] Failed to rewrite the usage summary of {}: {}", session_dir.string(),
                    written.error());
  return summary;
}

}  // namespace ostrel::llm
