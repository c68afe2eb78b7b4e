/*
 * Decides by cheap text tests whether a prompt calls for planning, stopping at the first that
 * holds. The flags and the task kind come first because they need no text; then come line breaks,
 * step markers, planning words and, last, a sentence count over the text.
 */
#include "context_packs/turn_analysis/complex_planning.hpp"

#include <algorithm>
#include <array>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::context_packs {

namespace {

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::string_view needle) { return text.find(needle) != std::string_view::npos; });
}

// Pieces between sentence ends and line feeds that are not blank.
std::size_t sentence_count(std::string_view text) {
  static constexpr std::array<std::string_view, 9> separators{"\n", "!", ".", ";", "?", "！", "；", "？", "。"};
  std::size_t count = 0;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t width = 0;
    // No separator is a prefix of another, so at most one matches here. The full-width ones take
    // three bytes in UTF-8, hence the advance by width.
    for (auto separator : separators)
      if (text.substr(pos).starts_with(separator)) width = separator.size();
    if (width == 0) {
      ++pos;
      continue;
    }
    // Blank pieces between adjacent separators do not count: "Why?! Tell me." gives 2.
    if (!infra::trim_whitespace(text.substr(start, pos - start)).empty()) ++count;
    pos += width;
    start = pos;
  }
  if (!infra::trim_whitespace(text.substr(start)).empty()) ++count;
  return count;
}

}  // namespace

bool prompt_complex_planning(const std::optional<std::string>& latest_user_text, std::string_view task_kind,
                             bool explicit_expand, bool follow_up_reference_intent) {
  if (explicit_expand || follow_up_reference_intent || task_kind == "compare") return true;
  if (!latest_user_text) return false;
  const std::string_view text = infra::trim_whitespace(*latest_user_text);
  // The text is already trimmed, so a line feed at either end does not decide.
  if (text.find('\n') != std::string_view::npos) return true;
  if (contains_any(text, {"1.", "2.", "- ", "* ", "首先", "然后", "最后", "first", "then", "finally"})) return true;
  if (contains_any(infra::ascii_lowercase(text),
                   {"compare", "analysis", "analyze", "plan", "strategy", "对比", "比较", "分析", "规划", "方案"}))
    return true;
  return sentence_count(*latest_user_text) >= 2;
}

}  // namespace ostrel::context_packs
