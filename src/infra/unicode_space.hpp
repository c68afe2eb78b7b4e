#pragma once
// Trimming by the Unicode White_Space property (not only ASCII blanks).
#include <string>
#include <string_view>

namespace ostrel::infra {

// The text without leading and trailing Unicode white space.
std::string_view trim_unicode_space(std::string_view text);

// True when the text is empty after trimming.
bool is_blank(std::string_view text);

}  // namespace ostrel::infra
