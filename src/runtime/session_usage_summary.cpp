/*
 * Converts usage summaries to and from JSON through the form each struct describes, and drops
 * those whose input and output counts are both 0, even when cache counts are set.
 */
#include "runtime/session_usage_summary.hpp"

namespace ostrel::runtime {

using infra::OrderedJson;

OrderedJson session_usage_summary_to_json(const SessionUsageSummary& summary) { return infra::write_json(summary); }

std::expected<SessionUsageSummary, std::string> session_usage_summary_from_json(const OrderedJson& value) {
  return infra::read_json<SessionUsageSummary>(value);
}

std::optional<SessionUsageSummary> usage_worth_keeping(const SessionUsageSummary& summary) {
  if (summary.provider_tokens.input == 0 && summary.provider_tokens.output == 0) return std::nullopt;
  return summary;
}

}  // namespace ostrel::runtime
