#pragma once
// The warnings and the error text of a tool result as every digest writes
// them: trimmed, cut by characters, bounded. Pure; never fails.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::tools {

struct DigestWarnings {
  std::uint64_t count = 0;            // distinct warning texts
  std::vector<std::string> warnings;  // the first 6 of them, in byte order
};

// From the result's "warnings" array: strings trimmed, blanks and non-strings
// dropped, each cut to 140 characters, sorted and made distinct.
DigestWarnings digest_warnings(const infra::Json& result);

// The result's "error": a string trimmed (none when blank), any other non-null
// value as its compact JSON text; cut to 240 characters.
std::optional<std::string> digest_error_text(const infra::Json& result);

// The member when it is present and not null (the digests' "copy of").
const infra::Json* non_null_member(const infra::Json& object, std::string_view key);

// The raw text of `first` when that key is present (null included: it alone
// decides), else the raw text of `second`.
std::string raw_text_of_either(const infra::Json& object, std::string_view first, std::string_view second);

}  // namespace ostrel::tools
