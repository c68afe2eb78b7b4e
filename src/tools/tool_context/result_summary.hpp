#pragma once
// The `result_summary` of one finished tool result: how many rows came back and
// how many exist, the tool family's own fields, computation guidance for saved
// search rows, the query, lineage and provenance. Counts are recomputed on
// every build; every other key an earlier summary of the result holds is kept.
// Pure; never fails.
#include <cstdint>
#include <optional>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// `arguments` is the call's input (null when there is none). None when the
// summary would have no key.
std::optional<infra::Json> build_result_summary(std::string_view tool_name, const infra::Json& arguments,
                                                const infra::Json& result);

// The first of the fixed returned-count paths ("returned_count", "data"."count",
// "meta"."returned", ...) whose value is a count (`parse_u64_like`); a value
// that is not a count does not end the search.
std::optional<std::uint64_t> returned_count_at_known_paths(const infra::Json& payload);
// The same over the fixed total-count paths ("matched_total", "total", "meta"."total_hits", ...).
std::optional<std::uint64_t> total_count_at_known_paths(const infra::Json& payload);

}  // namespace ostrel::tools
