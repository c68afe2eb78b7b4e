#pragma once
// A tool call's input made small enough to list in the progress pack: the
// shape of the call and every path-like argument are kept, long or
// multi-line text gives way to its length and a short excerpt, arrays keep
// their first elements and objects nested deeper than the walk become JSON
// text. Lengths count characters (Unicode scalar values). Pure; never fails
// and never changes its input.
#include <cstdint>

#include "infra/text/json.hpp"

namespace ostrel::context_packs {

struct CompactionLimits {
  std::uint64_t max_string_chars = 160;    // plain and path-like strings, rendered deep objects
  std::uint64_t max_inline_chars = 180;    // longest single-line value under an ordinary key kept whole
  std::uint64_t excerpt_chars = 80;        // excerpt of a long or content-like value
  std::uint64_t max_array_items = 4;       // leading array elements kept
  std::uint64_t max_depth = 3;             // objects from this depth on are rendered as text
  std::uint64_t max_rendered_chars = 220;  // the caller's cut of the rendered result; not read here
};

// Keys compare trimmed and ASCII lower-cased and are written as given.
// Path-like keys (containing "path" or "file", or ending "_ref" or "_dir")
// keep their strings cut to `max_string_chars`; content-like keys ("text",
// "code", "script", ..., or ending "_content", "_text", "_body", "_prompt",
// "_script") and long or multi-line values under ordinary keys become
// "<key>_chars" and, for single-line values, "<key>_excerpt"; an array under
// a key that loses elements gains "<key>_omitted".
infra::Json compact_tool_input_value(const infra::Json& value, std::uint64_t depth, const CompactionLimits& limits);

}  // namespace ostrel::context_packs
