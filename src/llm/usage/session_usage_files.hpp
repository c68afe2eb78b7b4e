#pragma once
// A session's usage files in its folder: every model request's usage events,
// one JSON line each, in "session_usage_events.jsonl" (appended, never
// rewritten), and the provider token totals folded from them in
// "session_usage_summary.json". The summary is a cache keyed by the events
// file's fingerprint (size and modification time): it is replaced without a
// sync, since a load that finds it missing, unreadable as JSON, of another
// schema or behind its events folds the events again and rewrites it.
// Writers of one process take one lock, so an event and the summary it leads
// to are never interleaved with another writer's; the files themselves rely
// on one running request per session.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "llm/step_result.hpp"
#include "llm/usage/session_usage_event.hpp"
#include "runtime/session_usage_summary.hpp"

namespace ostrel::llm {

inline constexpr std::string_view session_usage_events_file = "session_usage_events.jsonl";
inline constexpr std::string_view session_usage_summary_file = "session_usage_summary.json";

// What every usage event of a call starts from: its ids, time, provider and
// model, which is all a payload-sent event holds.
using UsageEventKey = PayloadSentEvent;

// Creates the folder when missing and appends the event's line with its line
// feed in one write; a file whose last byte is not a line feed (a line torn
// by an earlier failed write) gets one first, so the new event stays whole.
std::expected<void, std::string> append_usage_event(const std::filesystem::path& session_dir,
                                                    const SessionUsageEvent& event);

// {0, 0} when the events file does not exist; "Failed to stat {}: {}" when
// its metadata cannot be read.
std::expected<runtime::UsageEventsFingerprint, std::string> usage_events_fingerprint(
    const std::filesystem::path& session_dir);

// The events in file order; none without an events file. Blank lines are
// skipped; malformed ones are skipped and logged with their line number. Text
// that cannot be read, or is not UTF-8, fails the load.
std::expected<std::vector<SessionUsageEvent>, std::string> load_usage_events(const std::filesystem::path& session_dir);

// Adds a response's four counts to the totals (each holding at the largest
// count) and marks them observed when the provider reported usage or any
// count is not 0.
void add_response_tokens(runtime::ProviderTokenUsageSummary& totals, const ResponseCompletedEvent& response);

// Token totals of the response events (each sum holding at the largest
// count), and the latest time of any event.
runtime::SessionUsageSummary fold_usage_events(const std::vector<SessionUsageEvent>& events);

// Folds the events file afresh (reading it once more when it changed during
// the read) and writes the summary.
std::expected<runtime::SessionUsageSummary, std::string> rebuild_usage_summary(
    const std::filesystem::path& session_dir);

// Replaces the summary file (pretty JSON, two-space indentation, no sync).
std::expected<void, std::string> write_usage_summary(const std::filesystem::path& session_dir,
                                                     const runtime::SessionUsageSummary& summary);

// The stored summary while it is valid for the events file (schema 4 and a
// matching `source_events`), else rebuilt; the session store's usage loader.
// A summary file that is present but unreadable as text fails with
// "Failed to read {}: {}". An older summary's cache-read count under
// "/tokens/cached_input" (or "/tokens/cachedInput") is carried over once.
std::expected<runtime::SessionUsageSummary, std::string> load_usage_summary(const std::filesystem::path& session_dir);

// Each appends its event and returns the summary it leads to; a failed append
// returns its error and leaves the summary as it was. A response also writes
// the summary; a payload line changes no total, so its summary is left for the
// response that follows (or for the next load).
std::expected<runtime::SessionUsageSummary, std::string> record_payload_sent(const std::filesystem::path& session_dir,
                                                                             const UsageEventKey& event);
std::expected<runtime::SessionUsageSummary, std::string> record_response_completed(
    const std::filesystem::path& session_dir, const UsageEventKey& event, const ProviderUsage& usage);

}  // namespace ostrel::llm
