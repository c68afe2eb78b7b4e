#pragma once
// A tool result as the page is sent it in the call's progress item, which the
// running request, the page and its stored chat each keep: the result itself
// while its compact JSON is at most `shown_result_max_bytes`; past that a
// bounded view of it, held once whatever the result's size. The view keeps
// the result's shape: every text cut to at most `shown_text_max_bytes` (its
// first bytes, whole characters, then "..."), the members and items in order
// until the view has taken `shown_result_max_bytes`, the rest left out. An
// object view says so under "result_cut": the bytes of the whole result and
// the artifact that stores it, which tool_result_read reads exactly.
#include <cstddef>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::tools {

inline constexpr std::size_t shown_result_max_bytes = 256u << 10;
inline constexpr std::size_t shown_text_max_bytes = 16u << 10;

// In the page's form (the result's members sorted, as the result holds them).
infra::OrderedJson shown_tool_result(const infra::Json& result, std::string_view artifact_ref);

}  // namespace ostrel::tools
