#pragma once
// Small readers of search and fetch result rows shared by the digests, the
// summaries and the compact document rows. Pure functions.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::tools {

inline constexpr std::size_t no_row_limit = std::numeric_limits<std::size_t>::max();

// The first count among "matched", "matched_count", "line_count", "count".
std::optional<std::uint64_t> first_u64(const infra::Json& object);

// Up to `limit` trimmed texts of "image_refs", else "first_image_ref".
std::vector<std::string> row_image_refs(const infra::Json& row, std::size_t limit);

// The image references of the rows in row order, at most `limit` in all.
infra::Json row_image_refs_sample(const std::vector<infra::Json>& rows, std::size_t limit);

// Up to `limit` trimmed texts of "image_urls", else of the "image_url" / "url"
// of the "images" objects, else "first_image_url".
std::vector<std::string> row_image_urls(const infra::Json& row, std::size_t limit);

// The first array among "rows", "results", "hits", "docs", "data"."docs";
// empty when there is none.
std::vector<infra::Json> result_rows_for_preview(const infra::Json& value);

}  // namespace ostrel::tools
