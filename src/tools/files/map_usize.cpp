/*
 * Reads a non-negative integer from a JSON object without throwing on other types.
 */
#include "tools/files/map_usize.hpp"

namespace ostrel::tools {

std::optional<std::uint64_t> map_usize(const infra::Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  // Integers built from signed C++ values are stored as signed, even when positive.
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) return found->get<std::uint64_t>();
  return std::nullopt;
}

}  // namespace ostrel::tools
