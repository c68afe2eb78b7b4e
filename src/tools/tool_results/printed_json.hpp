#pragma once
// The JSON value a program printed, as the tools that run one read it.
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// The one JSON value the text holds once trimmed of whitespace (any type,
// nothing after it), read within infra::max_output_json_tree_bytes; none for
// a blank text or anything else, and for a value too large (said so).
infra::BoundedJsonParse parse_json_value_within(std::string_view text);

}  // namespace ostrel::tools
