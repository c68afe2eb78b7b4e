/*
 * Turns the JSON units of a stored call into typed records and hands them to the store in tools.
 * All units are read before the store is called, so a bad unit leaves the stored ones untouched.
 * The request summary is passed straight through.
 */
#include "chat/tool_calls/tool_result_store.hpp"

#include <fmt/core.h>

#include "infra/log/log.hpp"
#include "tools/tool_results/artifact_units.hpp"
#include "tools/tool_results/request_summaries.hpp"

namespace ostrel::chat {

namespace {

// Stops at the first unit that does not read and discards those already read. The error gives the
// label and the zero-based index, so a failure in the third metric unit starts with "metric unit
// 2:".
template <class Unit>
std::expected<std::vector<Unit>, std::string> read_units(const std::vector<infra::Json>& values,
                                                         std::string_view what) {
  std::vector<Unit> units;
  units.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto unit = infra::read_json<Unit>(infra::OrderedJson(values[i]));
    if (!unit) return std::unexpected(fmt::format("{} {}: {}", what, i, unit.error()));
    units.push_back(std::move(*unit));
  }
  return units;
}

struct StoredUnits {
  std::vector<tools::ArtifactCitationUnit> citations;
  std::vector<tools::ArtifactMetricUnit> metrics;
};

// Citations are read first, so when both lists hold a bad unit only the citation error is
// reported.
std::expected<StoredUnits, std::string> read_stored_units(const std::vector<infra::Json>& citation_units,
                                                          const std::vector<infra::Json>& metric_units) {
  auto citations = read_units<tools::ArtifactCitationUnit>(citation_units, "citation unit");
  if (!citations) return std::unexpected(std::move(citations.error()));
  auto metrics = read_units<tools::ArtifactMetricUnit>(metric_units, "metric unit");
  if (!metrics) return std::unexpected(std::move(metrics.error()));
  return StoredUnits{std::move(*citations), std::move(*metrics)};
}

}  // namespace

std::expected<void, std::string> persist_tool_result_units(runtime::SessionState& session,
                                                           std::string_view artifact_ref,
                                                           const std::vector<infra::Json>& citation_units,
                                                           const std::vector<infra::Json>& metric_units) {
  auto units = read_stored_units(citation_units, metric_units);
  if (!units) return std::unexpected(std::move(units.error()));
  auto stored = tools::persist_tool_result_units(session, artifact_ref, units->citations, units->metrics);
  // Only the failure text is passed on; whatever the store gives on success is dropped.
  if (!stored) return std::unexpected(std::move(stored.error()));
  return {};
}

std::vector<std::string> summarize_current_request_tool_results_from_messages(
    const std::vector<llm::AnthropicMessage>& messages, std::string_view request_id) {
  return tools::summarize_current_request_tool_results_from_messages(messages, request_id);
}

}  // namespace ostrel::chat
