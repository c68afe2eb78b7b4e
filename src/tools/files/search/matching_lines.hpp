#pragma once
// The lines of a text that hold a match, in order, exactly as matching each
// line on its own would find them: a line runs up to its line feed (a carriage
// return before it stays part of the line) and a text's last line needs no
// feed. With a required literal (see required_literal.hpp) the text is scanned
// for the literal a whole buffer at a time and only the lines that hold it are
// cut out and matched; the text between is only counted for line numbers.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "infra/text/regex.hpp"
#include "tools/files/search/required_literal.hpp"

namespace ostrel::tools {

struct MatchingLine {
  std::uint64_t number = 0;  // 1-based
  std::string_view line;     // without its line feed
};

// `visit` returns false to stop the scan.
void for_each_matching_line(std::string_view text, infra::Regex::Searcher& searcher, const LiteralFinder& literal,
                            const std::function<bool(const MatchingLine&)>& visit);

}  // namespace ostrel::tools
