#pragma once
// A session's provider token totals as the usage accounting writes them to
// `session_usage_summary.json`; the session index keeps a copy per entry.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"

namespace ostrel::runtime {

struct ProviderTokenUsageSummary {
  bool observed = false;
  std::uint64_t input = 0;
  std::uint64_t output = 0;
  std::uint64_t cache_read_input = 0;
  std::uint64_t cache_creation_input = 0;

  bool operator==(const ProviderTokenUsageSummary&) const = default;

  static constexpr infra::RecordForm form{
      .name = "ProviderTokenUsageSummary",
      .wording = infra::field_wording,
      .not_a_record = "invalid type for field `provider_tokens`: expected an object",
      .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.optional("observed", r.observed);
    f.optional("input", r.input);
    f.optional("output", r.output);
    f.optional("cache_read_input", r.cache_read_input);
    f.optional("cache_creation_input", r.cache_creation_input);
  }
};

struct UsageEventsFingerprint {
  std::uint64_t bytes = 0;
  std::uint64_t modified_ms = 0;

  bool operator==(const UsageEventsFingerprint&) const = default;

  static constexpr infra::RecordForm form{
      .name = "UsageEventsFingerprint",
      .wording = infra::field_wording,
      .not_a_record = "invalid type for field `source_events`: expected an object",
      .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.optional("bytes", r.bytes);
    f.optional("modified_ms", r.modified_ms);
  }
};

struct SessionUsageSummary {
  std::uint32_t schema_version = 4;
  ProviderTokenUsageSummary provider_tokens;
  std::uint64_t updated_at_ms = 0;
  std::optional<UsageEventsFingerprint> source_events;

  bool operator==(const SessionUsageSummary&) const = default;

  // Lenient: missing keys and nulls take their defaults, unknown keys are
  // ignored; a value of the wrong type, or a key given twice, is an error.
  static constexpr infra::RecordForm form{
      .name = "SessionUsageSummary",
      .wording = infra::field_wording,
      .not_a_record = "expected a JSON object",
      .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.optional("schema_version", r.schema_version,
               infra::Worded{infra::Fault::Kind::above_range, "a smaller integer"});
    f.optional("provider_tokens", r.provider_tokens);
    f.optional("updated_at_ms", r.updated_at_ms);
    f.optional("source_events", r.source_events);
  }
};

// Keys schema_version, provider_tokens, updated_at_ms, source_events (when present).
infra::OrderedJson session_usage_summary_to_json(const SessionUsageSummary& summary);

std::expected<SessionUsageSummary, std::string> session_usage_summary_from_json(const infra::OrderedJson& value);

// The summary when its input or output count is not 0; none otherwise.
std::optional<SessionUsageSummary> usage_worth_keeping(const SessionUsageSummary& summary);

}  // namespace ostrel::runtime
