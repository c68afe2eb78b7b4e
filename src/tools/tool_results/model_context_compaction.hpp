#pragma once
// A JSON value shrunk for the model's context by depth. Above depth 0 (wide)
// arrays keep 6 items and objects every member, each one level lower, with a
// few sample lists ("top_urls", ..., "preview_rows") cut shorter; at depth 0
// (narrow) arrays keep 3 items and objects their first 6 members by key, all
// the way down. Every string is trimmed and cut to 220 characters. Dropped
// items leave no trace. Not the digest's `compact_value_for_context`, which
// cuts differently and records what it dropped.
#include <cstddef>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::tools {

infra::Json compact_value_for_model_context(const infra::Json& value, std::size_t depth);

// Trimmed; longer than 220 characters: its first 217 followed by "...".
std::string truncate_for_model_context(std::string_view text);

}  // namespace ostrel::tools
