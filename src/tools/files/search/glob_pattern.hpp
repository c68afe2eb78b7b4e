#pragma once
// The glob patterns of `find`, matched against whole texts (relative paths or
// file names), case-sensitive. `*` and `?` also match "/"; a `**` that forms
// a whole path component spans any number of components (none included);
// {a,b} are alternatives (not nested); [abc], [a-z] and [!abc] / [^abc] are
// classes; a backslash takes the next character literally.
#include <expected>
#include <string>
#include <string_view>

#include "infra/text/regex.hpp"

namespace ostrel::tools {

struct GlobPattern {
  infra::Regex regex;
  bool matches(std::string_view text) const { return regex.search(text); }
};

// The error names what is wrong ("unclosed character class; missing ']'").
std::expected<GlobPattern, std::string> compile_glob(std::string_view glob);

}  // namespace ostrel::tools
