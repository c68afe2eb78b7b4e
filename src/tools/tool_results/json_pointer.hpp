#pragma once
// JSON Pointer (RFC 6901) lookups into stored tool results. Strict: a pointer
// must be empty (the whole value) or start with "/"; "~0" and "~1" are the
// only escapes; array indices are decimal without sign or leading zeros.
// Anything else names nothing. Never throws.
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// The value the pointer names inside `value`, or null when it names nothing.
const infra::Json* resolve_json_pointer(const infra::Json& value, std::string_view pointer);
// The same for a value the caller may take parts of.
infra::Json* resolve_json_pointer(infra::Json& value, std::string_view pointer);

}  // namespace ostrel::tools
