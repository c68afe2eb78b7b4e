#pragma once
// A session's usage files in its folder: every model request's usage events,
// one JSON line each, in "session_usage_events.jsonl", and the provider token
// totals built from them in "session_usage_summary.json" (rewritten, without
// a sync, after every response; the events file is what counts, and the
// summary is rebuilt from it when it does not match). Writers of one process
// take one lock, so an event and the summary it leads to are never
// interleaved with another writer's.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "llm/step_result.hpp"
#include "runtime/session_usage_summary.hpp"

namespace ostrel::llm {

inline constexpr std::string_view session_usage_events_file = "session_usage_events.jsonl";
inline constexpr std::string_view session_usage_summary_file = "session_usage_summary.json";

struct UsageEventKey {
  std::string session_id;
  std::string request_id;
  std::uint32_t step = 0;
  std::uint64_t attempt = 0;
  std::uint64_t timestamp_ms = 0;
  std::string provider;  // "openai", "anthropic" or "gemini"
  std::string model;
};

// Each appends its line and returns the summary it leads to; a response also
// writes it (a payload line changes no total).
std::expected<runtime::SessionUsageSummary, std::string> record_payload_sent(const std::filesystem::path& session_dir,
                                                                             const UsageEventKey& event);
std::expected<runtime::SessionUsageSummary, std::string> record_response_completed(
    const std::filesystem::path& session_dir, const UsageEventKey& event, const ProviderUsage& usage);

// The summary of a session folder; the session store's usage loader. A
// summary that is missing, unreadable or behind the events file (its
// `source_events` bytes) is rebuilt from the events and written back;
// without an events file the summary file is read as it is.
std::expected<runtime::SessionUsageSummary, std::string> load_session_usage_summary(
    const std::filesystem::path& session_dir);

}  // namespace ostrel::llm
