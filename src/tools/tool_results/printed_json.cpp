/*
 * Reads printed output as a bounded JSON value and words the warning for output kept as text.
 */
#include "tools/tool_results/printed_json.hpp"

#include <fmt/core.h>

#include "infra/text/byte_size_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {

infra::BoundedJsonParse parse_json_value_within(std::string_view text) {
  std::string_view trimmed = infra::trim_whitespace(text);
  // Blank output gives the default result without reaching the parser, so it is not reported as
  // broken JSON.
  if (trimmed.empty()) return {};
  return infra::json_parse_within(trimmed, infra::max_output_json_tree_bytes);
}

std::string stdout_kept_as_text(std::uint64_t bytes, std::string_view reason) {
  return fmt::format("Standard output ({}) was not read as JSON: {}; it is kept as text", infra::byte_size_text(bytes),
                     reason);
}

}  // namespace ostrel::tools
