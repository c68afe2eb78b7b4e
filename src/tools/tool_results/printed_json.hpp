#pragma once
// The JSON value a program printed, as the tools that run one read it.
#include <cstdint>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// The one JSON value the text holds once trimmed of whitespace (any type,
// nothing after it), read within infra::max_output_json_tree_bytes; none for
// a blank text or anything else, and for a value past a bound (said so).
infra::BoundedJsonParse parse_json_value_within(std::string_view text);

// The start of the warning of a result whose standard output of `bytes`
// looked like JSON but was not read for `reason`
// (infra::json_bound_passed_reason): "Standard output (1.2 MiB) was not read
// as JSON: <reason>; it is kept as text".
std::string stdout_kept_as_text(std::uint64_t bytes, std::string_view reason);

}  // namespace ostrel::tools
