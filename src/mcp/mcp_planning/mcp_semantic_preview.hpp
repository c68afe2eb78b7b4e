#pragma once
// The semantic preview of an MCP result: the compact, model-facing summary
// of its payload. Pure functions.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::mcp {

// The compact, model-facing preview of an MCP result's primary payload (or of
// the whole result when it has none): status, url, titles, totals and counts,
// next-page markers, required parameters, the fields of a tool schema,
// candidate tools, category counts and shortened copies of at most 4 result
// containers. Strings are cut to 260 characters, arrays to 8 elements,
// objects to 8 entries past their well-known keys. Equal inputs give
// byte-identical JSON (keys sorted). A value that is not an object, or an
// object holding none of the known keys, gives its compact value at depth 2.
infra::Json build_mcp_semantic_preview(const infra::Json& payload);

// Strings shortened, scalars kept; at depth 0 an array or object becomes
// {"count": n, "type": "array" | "object"}; deeper, arrays keep 8 elements and
// objects their well-known keys, then others in key order up to 8 entries,
// each member compacted one level less.
infra::Json compact_semantic_value(const infra::Json& value, unsigned depth);

// Strings shortened, arrays cut to 8 elements at every level, objects compacted at depth 1.
infra::Json compact_semantic_scalar(const infra::Json& value);

// The first 8 non-blank names (trimmed) of "required", else of
// "required_params", else of "parameter"."required"; none when the first of
// those present is not an array or yields no name.
std::optional<std::vector<infra::Json>> extract_required_params(const infra::Json& object);

// The first 8 elements of "tools": strings trimmed, objects reduced to their
// name, title, tool name, original name, category, type, description and
// summary; blank and empty entries skipped. None when nothing is kept.
std::optional<std::vector<infra::Json>> extract_candidate_tools_from_object(const infra::Json& object);

// The first path whose value is a count (a non-negative integer, or its
// digits as text with an optional "+").
std::optional<std::uint64_t> first_u64_paths(const infra::Json& value,
                                            std::span<const std::vector<std::string_view>> paths);

}  // namespace ostrel::mcp
