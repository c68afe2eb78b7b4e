#include "tools/tool_context/raw_context_limit.hpp"

#include <limits>
#include <string>

#include "infra/config/environment.hpp"
#include "infra/config/settings.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {

std::size_t parse_tool_result_raw_context_max_chars(std::optional<std::string_view> text) {
  if (!text) return default_tool_result_raw_context_max_chars;
  auto value = infra::parse_unsigned_decimal(infra::trim_whitespace(*text), std::numeric_limits<std::size_t>::max());
  if (!value || *value < min_tool_result_raw_context_max_chars) return default_tool_result_raw_context_max_chars;
  return static_cast<std::size_t>(*value);
}

std::size_t tool_result_raw_context_max_chars() {
  static const std::size_t limit = [] {
    const auto text = infra::environment_value(tool_result_raw_context_max_chars_setting);
    return parse_tool_result_raw_context_max_chars(text ? std::optional<std::string_view>(*text) : std::nullopt);
  }();
  return limit;
}

}  // namespace ostrel::tools
