#pragma once
// A bounded picture of any JSON value for the model's context: texts trimmed
// and cut to 260 characters, arrays to 6 elements and objects to their 8
// smallest keys (with markers saying how much was left out), and containers
// at depth 0 replaced by their type and size. Only the kept parts are walked.
// Not the store's own compaction for model context, which budgets a whole
// payload.
#include <cstddef>

#include "infra/text/json.hpp"

namespace ostrel::tools {

inline constexpr std::size_t compact_text_max_chars = 260;
inline constexpr std::size_t compact_array_max_items = 6;
inline constexpr std::size_t compact_object_max_fields = 8;

infra::Json compact_value_for_context(const infra::Json& value, std::size_t depth);

}  // namespace ostrel::tools
