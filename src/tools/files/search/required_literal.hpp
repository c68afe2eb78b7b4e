#pragma once
// A run of bytes that every match of a grep pattern contains, found by a
// conservative reading of the pattern: only plain ASCII characters outside
// groups, classes and alternations count, and a pattern whose meaning could
// change what a literal matches (inline options, quoting, escapes with
// arguments, verbs) yields none. An empty result means "no prefilter", never
// "matches nothing".
#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel::tools {

std::string required_literal(std::string_view pattern);

// Finds a literal in a text by looking for its least common byte first.
struct LiteralFinder {
  explicit LiteralFinder(std::string literal);
  // The first occurrence starting at or after `from`, or npos.
  std::size_t find(std::string_view text, std::size_t from) const;
  bool empty() const { return literal.empty(); }

  std::string literal;
  std::size_t rare_index = 0;  // where the least common byte sits in `literal`
};

}  // namespace ostrel::tools
