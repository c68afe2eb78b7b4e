#pragma once
// Digest of a web search: what was asked, how many hits came back and of how
// many, the first links, up to 4 preview rows and the published path handles.
// Built for calls of "search" and "web_search" and for MCP results that read
// as web searches. Pure; never fails.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "infra/text/json.hpp"
#include "tools/digests/normalisers/web_search_result.hpp"

namespace ostrel::tools {

inline constexpr std::size_t web_search_preview_rows = 4;

// {"query" (empty when none), "type", "returned_count", "total_available" (only
// when known), "top_urls" (at most 6), "preview_rows", "path_handles_count",
// "path_handles_sample"}.
infra::Json build_web_search_digest(const std::optional<std::string>& query, std::string_view type,
                                    const infra::Json& result, std::span<const NormalizedWebSearchRow> rows,
                                    std::uint64_t returned_count, std::optional<std::uint64_t> total_available);

// A "search" or "web_search" call: rows read by key from the result.
infra::Json build_search_call_digest(const infra::Json& input, const infra::Json& result);

// An MCP result that `normalize_web_search_like_result` accepted.
infra::Json build_web_search_like_digest(const NormalizedWebSearchLikeResult& search, const infra::Json& result);

}  // namespace ostrel::tools
