#pragma once
// Text placed into HTML markup: element content and quoted attribute values.
#include <string>
#include <string_view>

namespace ostrel::infra {

// &, <, >, " and ' as entities; everything else unchanged.
std::string escape_html(std::string_view text);

}  // namespace ostrel::infra
