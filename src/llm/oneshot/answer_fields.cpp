/*
 * Reads members of a model's JSON answer without raising errors for bad values; the token and
 * confidence readers both go through answer_member and then check the type themselves.
 */
#include "llm/oneshot/answer_fields.hpp"

#include <algorithm>
#include <cstdlib>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::llm {

std::optional<infra::Json> answer_member(const infra::Json& object, std::string_view key) {
  const infra::Json* found = infra::json_member(object, key);
  if (found == nullptr) return std::nullopt;
  return *found;
}

std::optional<std::string> answer_token(const infra::Json& object, std::string_view key) {
  auto value = answer_member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  // " Create-One-Time " reads as "create_one_time", so spelling variants compare equal.
  auto text = infra::ascii_lowercase(infra::trim_whitespace(value->get_ref<const std::string&>()));
  std::ranges::replace(text, '-', '_');
  return text;
}

double answer_confidence(const infra::Json& object, std::string_view key) {
  auto value = answer_member(object, key);
  double number = 0;
  if (value && value->is_number()) {
    number = value->get<double>();
  } else if (value && value->is_string()) {
    std::string text(infra::trim_whitespace(value->get_ref<const std::string&>()));
    char* end = nullptr;
    double parsed = std::strtod(text.c_str(), &end);
    // The number must fill the whole string: "0.8" is taken, while "0.8 high" and "85%" leave 0.
    if (!text.empty() && end == text.c_str() + text.size()) number = parsed;
  }
  if (!(number > 0)) return 0;  // NaN included
  // A value above 1 is capped, not rescaled: 85 reads as 1.
  return std::min(number, 1.0);
}

}  // namespace ostrel::llm
