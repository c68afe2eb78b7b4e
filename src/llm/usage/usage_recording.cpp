/*
 * Appends one usage event per call to the session's folder and then passes the summary that comes
 * back on to the session index. Both entry points take the same path: find the folder, build the
 * event key, record the event, update the index. The index is touched only after the event was
 * recorded, so a failed append leaves it as it was. Errors of either step end in a log line.
 */
#include "llm/usage/usage_recording.hpp"

#include "infra/clock.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "llm/token_estimate.hpp"
#include "llm/usage/session_usage_files.hpp"
#include "runtime/session_index.hpp"
#include "infra/saturating.hpp"

namespace ostrel::llm {

namespace {

// A bare file name such as "chat.json" has no parent path and gives none, so it is treated like a
// missing session file and nothing is recorded.
std::optional<std::filesystem::path> session_folder(const std::optional<std::filesystem::path>& session_file) {
  if (!session_file || !session_file->has_parent_path()) return std::nullopt;
  return session_file->parent_path();
}

// Copies the views into owned strings and stamps the current time, so a payload event and its
// response event each carry the moment they were recorded.
UsageEventKey event_key(std::string_view session_id, std::string_view request_id, std::uint32_t step,
                        std::uint64_t attempt, std::string_view provider, std::string_view model) {
  return UsageEventKey{.session_id = std::string(session_id),
                       .request_id = std::string(request_id),
                       .step = step,
                       .attempt = attempt,
                       .timestamp_ms = infra::now_unix_millis(),
                       .provider = std::string(provider),
                       .model = std::string(model)};
}

void update_index(std::string_view session_id, std::string_view request_id,
                  const runtime::SessionUsageSummary& summary) {
  if (auto updated = runtime::update_session_index_usage(session_id, summary); !updated)
    infra::log_args("INFO", "[session_usage] Failed to update session index usage for request {}: {}", request_id,
                    updated.error());
}

// For the two named providers, input 1000 with 600 read from and 100 written to the cache gives
// 300.
std::uint64_t input_without_cache(std::string_view provider, const ProviderUsage& usage) {
  if (provider != "openai" && provider != "gemini") return usage.input_tokens;
  // The sum holds at the largest count; a wrapped, small sum would pass the check below and
  // subtract too little.
  const std::uint64_t cached = infra::saturating_add(usage.cache_read_input_tokens, usage.cache_creation_input_tokens);
  // Counts that contradict each other, such as input 500 with 700 cached, keep the input as
  // reported, since the unsigned subtraction would wrap to a huge number.
  return usage.input_tokens >= cached ? usage.input_tokens - cached : usage.input_tokens;
}

}  // namespace

void record_payload_sent_usage(const std::optional<std::filesystem::path>& session_file, std::string_view session_id,
                               std::string_view request_id, std::uint32_t step, std::uint64_t attempt,
                               std::string_view provider, std::string_view model) {
  auto folder = session_folder(session_file);
  if (!folder) return;
  auto summary = record_payload_sent(*folder, event_key(session_id, request_id, step, attempt, provider, model));
  if (!summary) {
    infra::log_args("INFO", "[session_usage] Failed to record payload usage for request {}: {}", request_id,
                    summary.error());
    return;
  }
  update_index(session_id, request_id, *summary);
}

void record_response_completed_usage(const std::optional<std::filesystem::path>& session_file,
                                     std::string_view session_id, std::string_view request_id, std::uint32_t step,
                                     std::string_view provider, std::string_view model, const StreamResult& result) {
  auto folder = session_folder(session_file);
  if (!folder) return;
  // Only the input count of this copy changes; the cache counts are recorded as reported.
  ProviderUsage recorded = result.usage;
  recorded.input_tokens = input_without_cache(provider, result.usage);
  auto summary = record_response_completed(
      *folder, event_key(session_id, request_id, step, result.attempt, provider, model), recorded);
  if (!summary) {
    infra::log_args("INFO", "[session_usage] Failed to record response usage for request {}: {}", request_id,
                    summary.error());
    return;
  }
  update_index(session_id, request_id, *summary);
}

}  // namespace ostrel::llm
