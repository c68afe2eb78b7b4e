#pragma once
// The lines of a text that hold a match, in order, exactly as matching each
// line on its own would find them: a line runs up to its line feed (a carriage
// return before it stays part of the line) and a text's last line needs no
// feed. Rather than matching every line, the text is scanned a whole buffer at
// a time, for the literal the pattern requires (see required_literal.hpp) or,
// when no match can cross a line (see line_bound_pattern.hpp), with the
// pattern itself; only the lines found are cut out and matched on their own,
// and the text between is only counted for line numbers.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/regex.hpp"
#include "tools/files/search/required_literal.hpp"

namespace ostrel::tools {

// A grep pattern compiled for scanning. Shared by the threads of one search.
struct LinePattern {
  infra::Regex line_regex;                    // what a line must match
  LiteralFinder literal;                      // empty: no required literal
  std::optional<infra::Regex> buffer_regex;  // for whole texts, with "^" and "$" at line ends
};

// The error is the regex compiler's.
std::expected<LinePattern, std::string> compile_line_pattern(std::string_view pattern);

// One thread's matching state for a LinePattern, which must outlive it.
struct LineSearchers {
  explicit LineSearchers(const LinePattern& pattern);
  const LinePattern& pattern;
  infra::Regex::Searcher line;
  std::optional<infra::Regex::Searcher> buffer;
};

struct MatchingLine {
  std::uint64_t number = 0;  // 1-based
  std::string_view line;     // without its line feed; a view into the text scanned
};

// `visit` returns false to stop the scan.
void for_each_matching_line(std::string_view text, LineSearchers& searchers,
                            const std::function<bool(const MatchingLine&)>& visit);

}  // namespace ostrel::tools
