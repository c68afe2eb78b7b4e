#pragma once
// ASCII case folding: only the letters A-Z change; every other byte, UTF-8
// sequences included, is kept as it is. For names and keywords that are
// ASCII by definition (schemes, host names, header names, fixed tokens).
#include <string>
#include <string_view>

namespace ostrel::infra {

char ascii_lower(char c);
char ascii_upper(char c);
std::string ascii_lowercase(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace ostrel::infra
