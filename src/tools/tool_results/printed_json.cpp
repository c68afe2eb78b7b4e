#include "tools/tool_results/printed_json.hpp"

#include "infra/text/utf8.hpp"

namespace ostrel::tools {

infra::BoundedJsonParse parse_json_value_within(std::string_view text) {
  std::string_view trimmed = infra::trim_whitespace(text);
  if (trimmed.empty()) return {};
  return infra::json_parse_within(trimmed, infra::max_output_json_tree_bytes);
}

}  // namespace ostrel::tools
