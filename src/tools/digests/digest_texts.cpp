/*
 * Reads warnings, errors and raw texts out of a tool result in the bounded form that digests
 * share; absent members give empty results instead of failures.
 */
#include "tools/digests/digest_texts.hpp"

#include <algorithm>

#include "infra/text/json_members.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/streamed_dump.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {
namespace {

constexpr std::size_t warning_max_chars = 140;
constexpr std::size_t warnings_kept = 6;
constexpr std::size_t error_max_chars = 240;

}  // namespace

DigestWarnings digest_warnings(const infra::Json& result) {
  std::vector<std::string> texts;
  for (auto& text : infra::nonempty_texts(infra::json_member(result, "warnings")))
    texts.push_back(infra::truncate_chars(text, warning_max_chars));
  // std::unique only removes neighbours, so the sort must come first. Both follow the cut, so
  // warnings that differ only after character 140 merge into one.
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  // Counted before the list is shortened: nine distinct warnings give count 9 and six texts.
  DigestWarnings digest{.count = texts.size(), .warnings = {}};
  if (texts.size() > warnings_kept) texts.resize(warnings_kept);
  digest.warnings = std::move(texts);
  return digest;
}

std::optional<std::string> digest_error_text(const infra::Json& result) {
  const auto* error = non_null_member(result, "error");
  if (error == nullptr) return std::nullopt;
  if (error->is_string()) {
    auto text = infra::trim_whitespace(error->get_ref<const std::string&>());
    if (text.empty()) return std::nullopt;
    return infra::truncate_chars(text, error_max_chars);
  }
  // Asks for one more than the limit, so truncate_chars can still tell a longer text from one that
  // just fits, without dumping a large value whole.
  return infra::truncate_chars(infra::json_dump_prefix(*error, error_max_chars + 1), error_max_chars);
}

const infra::Json* non_null_member(const infra::Json& object, std::string_view key) {
  const auto* member = infra::json_member(object, key);
  return member != nullptr && !member->is_null() ? member : nullptr;
}

std::string raw_text_of_either(const infra::Json& object, std::string_view first, std::string_view second) {
  // Presence decides, not content: an empty `first` does not fall back to `second`.
  if (infra::json_member(object, first) != nullptr) return infra::text_member_or_empty(object, first);
  return infra::text_member_or_empty(object, second);
}

}  // namespace ostrel::tools
