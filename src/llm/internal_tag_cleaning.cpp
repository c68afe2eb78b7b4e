/*
 * Turns text written for the model into text fit for the user, in passes whose order matters.
 * Whole internal blocks go first, over the full text, because they may span lines. The rest is
 * then handled line by line, where stray tags, and role echoes beside them, are dropped. Blank
 * edges and runs of blank lines are trimmed last, once the removals have made them.
 */
#include "llm/internal_tag_cleaning.hpp"

#include <vector>

#include <fmt/format.h>

#include "infra/text/regex.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::llm {

namespace {

constexpr std::string_view kSessionToolContextTag = "session_tool_context";
constexpr std::string_view kSessionToolLedgerTag = "session_tool_ledger";

// The lazy body ends a block at its first closing tag, so text between two blocks survives; a
// block that is never closed doesn't match and stays.
const infra::Regex& internal_block_pattern() {
  static const infra::Regex pattern = infra::Regex::fixed(fmt::format(
      R"((?is)<long_term_memory>\s*.*?</long_term_memory>|<{0}>\s*.*?</{0}>|<{1}>\s*.*?</{1}>|)"
      R"(<response_language>\s*.*?</response_language>|<internal_system_skill\b[^>]*>\s*.*?</internal_system_skill>)",
      kSessionToolContextTag, kSessionToolLedgerTag));
  return pattern;
}

const infra::Regex& context_pack_tag_pattern() {
  static const infra::Regex pattern =
      infra::Regex::fixed(R"((?i)</?(?:history_tail|ucmf_context_pack)>|</?lane_[a-z_]+>)");
  return pattern;
}

const infra::Regex& role_echo_line_pattern() {
  static const infra::Regex pattern = infra::Regex::fixed(R"((?i)^(user|assistant)\s*:\s*.+$)");
  return pattern;
}

// The views point into the caller's text, which must outlive them. A text ending in a newline
// yields a final empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Searching again from the same position lets a replacement join what follows: four spaces shrink
// to one. `with` must not contain `run`, or the loop never ends.
void replace_repeatedly(std::string& text, std::string_view run, std::string_view with) {
  for (auto at = text.find(run); at != std::string::npos; at = text.find(run, at)) text.replace(at, run.size(), with);
}

bool has_pack_tag(const std::vector<std::string_view>& lines, std::size_t index) {
  return index < lines.size() && context_pack_tag_pattern().search(lines[index]);
}

}  // namespace

std::string clean_internal_runtime_tags_for_user(std::string_view text) {
  if (infra::trim_whitespace(text).empty()) return std::string(text);
  const std::string rest = internal_block_pattern().replace_all(text, "");
  if (infra::trim_whitespace(rest).empty()) return {};

  const auto lines = split_lines(rest);
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (infra::trim_whitespace(lines[i]).empty()) {
      kept.emplace_back();
      continue;
    }
    std::string line = context_pack_tag_pattern().replace_all(lines[i], "");
    replace_repeatedly(line, "  ", " ");
    std::string_view trimmed = infra::trim_whitespace(line);
    // A line that held nothing but tags vanishes instead of leaving a blank line.
    if (trimmed.empty()) continue;
    // The neighbours are looked up in the uncleaned lines, as their tags are gone from `kept`.
    const bool beside_tag = (i > 0 && has_pack_tag(lines, i - 1)) || has_pack_tag(lines, i + 1);
    if (beside_tag && role_echo_line_pattern().search(trimmed)) continue;
    kept.emplace_back(infra::trim_whitespace_end(line));
  }

  std::size_t first = 0;
  std::size_t last = kept.size();
  while (first < last && kept[first].empty()) ++first;
  while (last > first && kept[last - 1].empty()) --last;
  std::string joined;
  for (std::size_t i = first; i < last; ++i) {
    if (i > first) joined += '\n';
    joined += kept[i];
  }
  replace_repeatedly(joined, "\n\n\n", "\n\n");
  return joined;
}


}  // namespace ostrel::llm
