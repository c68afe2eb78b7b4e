#include "tools/tool_results/citation_units.hpp"

namespace ostrel::tools {

std::expected<std::vector<ArtifactCitationUnit>, std::string> read_citation_units(std::string_view text) {
  return infra::read_json_text<std::vector<ArtifactCitationUnit>>(text);
}

}  // namespace ostrel::tools
