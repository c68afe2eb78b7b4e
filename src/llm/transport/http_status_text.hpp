#pragma once
// An HTTP status as the model errors show it: the code, a space and its
// standard reason phrase ("429 Too Many Requests"), or "<unknown status code>"
// in place of the phrase for a code without one.
#include <string>
#include <string_view>

namespace ostrel::llm {

std::string http_status_text(long code);

}  // namespace ostrel::llm
