/*
 * Tests one line of text against four English and three Chinese patterns, each of which wants a
 * search word followed by a run of digits, commas or periods. The line test walks the pattern
 * functions in order and stops at the first hit.
 */
#include "evidence/search_statistic_assertions.hpp"

namespace ostrel::evidence {

const infra::Regex& SEARCH_METRIC_KEY_ASSERTION_RE() {
  static const infra::Regex pattern = infra::Regex::fixed(
      R"((?i)\b(?:matched_total|returned_count|total_count|total_found|total_available|total_hits?)\b\s*(?:[:=]|is|was)?\s*[\d,.]+)");
  return pattern;
}

// Up to three words may stand between the verb and the figure, so both "found 25 results" and
// "returned a total of 40" match.
const infra::Regex& SEARCH_RESULT_COUNT_ASSERTION_RE() {
  static const infra::Regex pattern = infra::Regex::fixed(
      R"((?i)\b(?:matched|returned|found|hit|hits)\b(?:\s+\w+){0,3}\s+(?:count|counts|results?|records?|docs?|documents?)?\s*[:=]?\s*[\d,.]+)");
  return pattern;
}

// The counting unit after the figure is required here: "命中约30篇文献" matches, while "命中30" does not.
// The aggregate pattern below leaves the unit optional, so "总计命中30" matches there.
const infra::Regex& SEARCH_RESULT_COUNT_CN_ASSERTION_RE() {
  static const infra::Regex pattern = infra::Regex::fixed(
      R"((?:匹配|命中|返回|检出)(?:了|约|近|共|总共|总计|合计)?\s*[\d,.]+(?:\s*[%％])?\s*(?:条|件|项|篇|份)(?:结果|记录|文献|专利)?)");
  return pattern;
}

const infra::Regex& SEARCH_AGGREGATE_ASSERTION_RE() {
  static const infra::Regex pattern = infra::Regex::fixed(
      R"((?i)\b(?:overall|combined|cumulative|deduped)\b(?:\s+\w+){0,4}\s+\b(?:total|count|results?|hits?|records?|pool)\b(?:\s+\w+){0,3}\s*[:=]?\s*[\d,.]+)");
  return pattern;
}

const infra::Regex& SEARCH_AGGREGATE_CN_ASSERTION_RE() {
  static const infra::Regex pattern = infra::Regex::fixed(
      R"((?:合计返回|总共返回|总计返回|合计命中|总共命中|总计命中|累计池|去重池)\s*[\d,.]+(?:\s*[%％])?\s*(?:条|件|项|篇|份)?)");
  return pattern;
}

// The figure may hold a percent sign, and up to six words may precede it, as in "recall was about
// 85%".
const infra::Regex& SEARCH_OVERLAP_ASSERTION_RE() {
  static const infra::Regex pattern = infra::Regex::fixed(
      R"((?i)\b(?:chapman|recall|overlap|intersection|capture-recapture)\b(?:\s+\w+){0,6}\s*[:=]?\s*[\d,.%]+)");
  return pattern;
}

const infra::Regex& SEARCH_OVERLAP_CN_ASSERTION_RE() {
  static const infra::Regex pattern = infra::Regex::fixed(R"((?:查全率|召回率|交集|重叠)\s*[\d,.]+(?:\s*[%％])?)");
  return pattern;
}

bool is_search_statistic_assertion_line(std::string_view line) {
  using Pattern = const infra::Regex& (*)();
  // The list holds functions, not patterns, so a pattern is compiled when a line first gets as far
  // as it.
  for (Pattern pattern : {SEARCH_METRIC_KEY_ASSERTION_RE, SEARCH_RESULT_COUNT_ASSERTION_RE,
                          SEARCH_RESULT_COUNT_CN_ASSERTION_RE, SEARCH_AGGREGATE_ASSERTION_RE,
                          SEARCH_AGGREGATE_CN_ASSERTION_RE, SEARCH_OVERLAP_ASSERTION_RE, SEARCH_OVERLAP_CN_ASSERTION_RE})
    if (pattern().search(line)) return true;
  return false;
}

}  // namespace ostrel::evidence
