#pragma once
// The metric units of a stored tool result (what a search returned, how
// searches overlap), kept as one JSON array in the file the manifest names in
// `metric_units_path`. The list reads as a whole or not at all.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "tools/tool_results/preferred_read_request.hpp"
#include "tools/tool_results/tool_result_kinds.hpp"

namespace ostrel::tools {

struct ArtifactMetricUnit {
  std::string artifact_ref;
  std::string metric_unit_id;
  MetricUnitKind metric_kind = MetricUnitKind::search_summary;
  std::string tool_call_id;
  std::string tool_name;
  std::string semantic_kind;
  std::optional<std::string> query;
  std::string input_digest;
  infra::OrderedJson metrics;
  ToolResultPreferredReadRequest read_target;

  static constexpr infra::RecordForm form = infra::stored_record_form("ArtifactMetricUnit");
  static void describe(auto& f, auto& r) {
    f.required("artifact_ref", r.artifact_ref);
    f.required("metric_unit_id", r.metric_unit_id);
    f.required("metric_kind", r.metric_kind);
    f.required("tool_call_id", r.tool_call_id);
    f.required("tool_name", r.tool_name);
    f.required("semantic_kind", r.semantic_kind);
    f.optional("query", r.query);
    f.required("input_digest", r.input_digest);
    f.required("metrics", r.metrics);
    f.required("read_target", r.read_target);
  }

  bool operator==(const ArtifactMetricUnit&) const = default;
};

// The whole text of a metric-units file; errors end in " at line L column C".
std::expected<std::vector<ArtifactMetricUnit>, std::string> read_metric_units(std::string_view text);

}  // namespace ostrel::tools
