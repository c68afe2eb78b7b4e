#include "tools/digests/normalisers/compact_value.hpp"

#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {

using infra::Json;

Json compact_value_for_context(const Json& value, std::size_t depth) {
  if (value.is_string())
    return infra::truncate_chars(infra::trim_whitespace(value.get_ref<const std::string&>()), compact_text_max_chars);
  if (!value.is_array() && !value.is_object()) return value;
  if (depth == 0) return Json{{"type", value.is_array() ? "array" : "object"}, {"count", value.size()}};

  if (value.is_array()) {
    Json compact = Json::array();
    for (std::size_t i = 0; i < value.size() && i < compact_array_max_items; ++i)
      compact.push_back(compact_value_for_context(value[i], depth - 1));
    if (value.size() > compact_array_max_items)
      compact.push_back(Json{{"_truncated_items", value.size() - compact_array_max_items}});
    return compact;
  }
  Json compact = Json::object();
  std::size_t kept = 0;
  for (auto it = value.begin(); it != value.end() && kept < compact_object_max_fields; ++it, ++kept)
    compact[it.key()] = compact_value_for_context(it.value(), depth - 1);
  if (value.size() > compact_object_max_fields) compact["_truncated_fields"] = value.size() - compact_object_max_fields;
  return compact;
}

}  // namespace ostrel::tools
