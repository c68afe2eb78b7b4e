#include "llm/conversation.hpp"

namespace ostrel::llm {

std::string serialize_tool_result_content(const infra::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  // json_dump never throws (invalid UTF-8 becomes U+FFFD), so the display-form
  // fallback of a failed write cannot be reached here.
  return infra::json_dump(value);
}

std::string serialize_tool_result_content(const infra::OrderedJson& value) {
  if (value.is_string()) return value.get<std::string>();
  return infra::json_dump(value);
}

}  // namespace ostrel::llm
