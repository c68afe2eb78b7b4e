#pragma once
// Lines that assert a search statistic (hit counts, aggregate pools, recall
// and overlap figures) in English or Chinese. Such figures belong only in the
// section the system writes from stored search runs. Pure; the patterns are
// compiled once per process.
#include <string_view>

#include "infra/text/regex.hpp"

namespace ostrel::evidence {

// Whether any of the seven assertion patterns matches in the (trimmed) line.
bool is_search_statistic_assertion_line(std::string_view line);

const infra::Regex& SEARCH_METRIC_KEY_ASSERTION_RE();
const infra::Regex& SEARCH_RESULT_COUNT_ASSERTION_RE();
const infra::Regex& SEARCH_RESULT_COUNT_CN_ASSERTION_RE();
const infra::Regex& SEARCH_AGGREGATE_ASSERTION_RE();
const infra::Regex& SEARCH_AGGREGATE_CN_ASSERTION_RE();
const infra::Regex& SEARCH_OVERLAP_ASSERTION_RE();
const infra::Regex& SEARCH_OVERLAP_CN_ASSERTION_RE();

}  // namespace ostrel::evidence
