/*
 * Reads the text through the shared record reader, which checks it against
 * `ArtifactMetricUnit::describe`.
 */
#include "tools/tool_results/metric_units.hpp"

namespace ostrel::tools {

std::expected<std::vector<ArtifactMetricUnit>, std::string> read_metric_units(std::string_view text) {
  return infra::read_json_text<std::vector<ArtifactMetricUnit>>(text);
}

}  // namespace ostrel::tools
