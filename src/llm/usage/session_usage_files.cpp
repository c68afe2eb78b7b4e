#include "llm/usage/session_usage_files.hpp"

#include <map>
#include <mutex>
#include <sstream>
#include <tuple>

#include <fmt/core.h>

#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"

namespace ostrel::llm {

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

std::string string_member(const Json& line, const char* key) {
  auto it = line.find(key);
  return it != line.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The totals of the response events; a request step attempt recorded twice counts once (the last line).
SessionUsageSummary summarize(std::string_view events) {
  using Key = std::tuple<std::string, std::uint64_t, std::uint64_t>;
  std::map<Key, runtime::ProviderTokenUsageSummary> responses;
  std::size_t start = 0;
  while (start < events.size()) {
    std::size_t end = events.find('\n', start);
    if (end == std::string_view::npos) end = events.size();
    auto line = infra::json_parse(events.substr(start, end - start));
    start = end + 1;
    if (!line || !line->is_object() || string_member(*line, "type") != "response_completed") continue;
    auto observed = line->find("provider_usage_observed");
    responses[{string_member(*line, "request_id"), u64_member(*line, "step"), u64_member(*line, "attempt")}] = {
        .observed = observed != line->end() && observed->is_boolean() && observed->get<bool>(),
        .input = u64_member(*line, "provider_input_tokens"),
        .output = u64_member(*line, "provider_output_tokens"),
        .cache_read_input = u64_member(*line, "provider_cache_read_input_tokens"),
        .cache_creation_input = u64_member(*line, "provider_cache_creation_input_tokens"),
    };
  }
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

std::expected<SessionUsageSummary, std::string> append_and_summarize(const std::filesystem::path& dir,
                                                                     const Json& line) {
  std::lock_guard lock(usage_files_lock());
  auto events_path = dir / session_usage_events_file;
  if (auto appended = infra::append_json_line(events_path, line); !appended) return std::unexpected(appended.error());
  auto events = infra::read_file_to_string(events_path);
  if (!events) return std::unexpected(events.error());
  SessionUsageSummary summary = summarize(*events);
  summary.updated_at_ms = infra::now_unix_millis();
  std::error_code ec;
  auto modified = std::filesystem::last_write_time(events_path, ec);
  auto modified_ms = ec ? 0
                        : std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::file_clock::to_sys(modified).time_since_epoch())
                              .count();
  summary.source_events = runtime::UsageEventsFingerprint{
      .bytes = events->size(), .modified_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(0, modified_ms))};
  auto text = infra::json_dump(runtime::session_usage_summary_to_json(summary), 2);
  if (auto written = infra::write_file_atomic(dir / session_usage_summary_file, text); !written)
    return std::unexpected(written.error());
  return summary;
}

}  // namespace

std::expected<SessionUsageSummary, std::string> record_payload_sent(const std::filesystem::path& session_dir,
                                                                    const UsageEventKey& event) {
  return append_and_summarize(session_dir, event_line("payload_sent", event));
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
  return append_and_summarize(session_dir, line);
}

std::expected<SessionUsageSummary, std::string> load_session_usage_summary(const std::filesystem::path& session_dir) {
  auto text = infra::read_file_to_string(session_dir / session_usage_summary_file);
  if (!text) return std::unexpected(text.error());
  auto value = infra::parse_ordered_json_limited(*text);
  if (!value) return std::unexpected(fmt::format("{}: {}", session_usage_summary_file, value.error()));
  return runtime::session_usage_summary_from_json(*value);
}

}  // namespace ostrel::llm
