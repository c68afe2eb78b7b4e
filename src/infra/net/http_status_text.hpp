#pragma once
// An HTTP status as error texts show it: the code, a space and its
// standard reason phrase ("429 Too Many Requests"), or "<unknown status code>"
// in place of the phrase for a code without one.
#include <string>
#include <string_view>

namespace ostrel::infra {

std::string http_status_text(long code);

// The standard reason phrase of RFC 9110 and its registry ("Not Found"); empty
// for a code without one.
std::string_view http_reason_phrase(long code);

}  // namespace ostrel::infra
