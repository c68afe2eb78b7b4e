/*
 * Reads citation lists and gives floats their short JSON form.
 */
#include "tools/tool_results/citation_units.hpp"

#include <charconv>
#include <cmath>

namespace ostrel::tools {

infra::OrderedJson ShortestFloatCodec::write(float value) const {
  if (!std::isfinite(value)) return nullptr;
  char text[32];
  char* end = std::to_chars(text, text + sizeof text, value).ptr;
  // Parsing the float's shortest digits as a double avoids the extra digits that direct widening
  // would bring.
  double shortest = 0;
  std::from_chars(text, end, shortest);
  return shortest;
}

std::expected<std::vector<ArtifactCitationUnit>, std::string> read_citation_units(std::string_view text) {
  return infra::read_json_text<std::vector<ArtifactCitationUnit>>(text);
}

}  // namespace ostrel::tools
