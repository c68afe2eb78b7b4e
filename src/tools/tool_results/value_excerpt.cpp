/*
 * Cuts and measures by UTF-8 characters, so a two-byte letter counts as one.
 */
#include "tools/tool_results/value_excerpt.hpp"

#include "infra/records/record.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {

std::string exact_prefix_chars(std::string_view text, std::size_t n) {
  return std::string(infra::utf8_prefix(text, n));
}

// Builds the whole JSON text just to count it, keys and quotes included.
std::size_t serialized_len(const ToolResultPromptViewV1& view) {
  return infra::utf8_char_count(infra::json_dump(infra::write_record(view)));
}

}  // namespace ostrel::tools
