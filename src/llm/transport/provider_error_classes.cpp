/*
 * Sorts the two texts of a failed post into worth another try or not, with one rule for embedding
 * calls and another for image analysis, and builds the fixed error text of the latter. Both rules
 * look at the status first and then search the lowered message for known phrases. The embedding
 * rule reads the status as a number, the image rule compares its text.
 */
#include "llm/transport/provider_error_classes.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>

#include "infra/text/ascii.hpp"
#include "infra/text/json.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::llm {
namespace {

// Compares bytes as they are, so the needles have to be in lower case to match the lowered
// messages passed in.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  for (std::string_view needle : needles)
    if (text.find(needle) != std::string_view::npos) return true;
  return false;
}

// The first run of characters between Unicode white space.
std::string_view first_word(std::string_view text) {
  text = infra::trim_whitespace_start(text);
  std::size_t end = 0;
  while (end < text.size() && !infra::is_unicode_whitespace(infra::utf8_code_point_at(text, end)))
    end += infra::utf8_char_length(text, end);
  return text.substr(0, end);
}

std::optional<std::uint16_t> status_code(std::string_view status) {
  std::string_view word = first_word(status);
  if (word.starts_with('+')) word.remove_prefix(1);
  if (word.empty() || word.front() < '0' || word.front() > '9') return std::nullopt;
  std::uint16_t code = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), code);
  // The whole word has to be the number: "429 Too Many Requests" gives 429, while "429x" and
  // "70000" (above 65535) give none.
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return code;
}

}  // namespace

bool is_embedding_retryable_error(std::string_view status, std::string_view message) {
  if (infra::equals_ignore_ascii_case(status, "network_error")) return true;
  if (auto code = status_code(status); code && (*code == 408 || *code == 429 || (*code >= 500 && *code <= 599)))
    return true;
  return contains_any(infra::ascii_lowercase(message),
                      {"temporarily unavailable", "timed out", "timeout", "connection reset", "connection refused"});
}

bool is_multimodal_retryable_error(std::string_view status, std::string_view message) {
  const std::string folded_status = infra::ascii_lowercase(status);
  // The status is not read as a number here. "503 Service Unavailable" passes just when the
  // message holds one of the phrases below.
  if (folded_status.starts_with("429") || folded_status.find("too many requests") != std::string::npos) return true;
  return contains_any(infra::ascii_lowercase(message),
                      {"resource_exhausted", "rate limit", "quota exceeded", "insufficient_quota"});
}

std::string build_multimodal_retryable_error_text(std::string_view status, std::string_view message) {
  infra::Json object = {
      {"error", "image_analysis_retryable"},
      {"message", message},
      {"reason", "multimodal_quota_or_rate_limit"},
      {"retryable", true},
      {"status", status},
      {"suggestion", "稍后重试或更换多模态模型后重试"},
  };
  return "IMAGE_ANALYSIS_RETRYABLE_ERROR: " + infra::json_dump(object);
}

}  // namespace ostrel::llm
