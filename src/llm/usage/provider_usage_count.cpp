/*
 * Reads one token count from a JSON value that may be a number, a string or absent, and gives 0
 * for what it cannot use.
 */
#include "llm/usage/provider_usage_count.hpp"

#include <charconv>

#include "infra/text/utf8.hpp"

namespace ostrel::llm {

std::uint64_t provider_usage_u64(const infra::Json* value) {
  if (value == nullptr) return 0;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) return value->get<std::int64_t>() < 0 ? 0 : value->get<std::uint64_t>();
  if (!value->is_string()) return 0;
  std::string_view text = infra::trim_whitespace(value->get_ref<const std::string&>());
  // from_chars takes no plus sign.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t parsed = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // The second test refuses leftovers: "12a" stops after 12 and gives 0.
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return parsed;
}

}  // namespace ostrel::llm
