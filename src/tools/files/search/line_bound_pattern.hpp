#pragma once
// Whether no match of a grep pattern can take in a line feed, read
// conservatively from the pattern's text: only literals, ".", "^", "$",
// alternation, quantifiers, plain "(...)" and "(?:...)" groups, classes that
// are not negated and hold no control characters, and the escapes \d \w \b \B
// and escaped punctuation pass. Such a pattern, with "^" and "$" at line
// boundaries, finds in a whole text the same lines it finds in each line alone.
#include <string_view>

namespace ostrel::tools {

bool stays_within_lines(std::string_view pattern);

}  // namespace ostrel::tools
