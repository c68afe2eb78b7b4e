#pragma once
// `tools/list` pages followed through their cursors, over either transport.
// Pages are read leniently: a page without a `tools` array adds nothing, a
// cursor that is not a non-empty string ends the listing, and at most 100
// pages are read, so a server that keeps handing out cursors cannot hold a probe.
#include <expected>
#include <functional>
#include <string>

#include "infra/text/json.hpp"

namespace ostrel::mcp {

inline constexpr int max_tool_list_pages = 100;

// Asks for one page with these params ({} or {"cursor": ...}); its result or a failure text.
using ToolPageFetch = std::function<std::expected<infra::Json, std::string>(const infra::Json& params)>;

// The tools of all pages in order (a JSON array), or the first failure text unchanged.
std::expected<infra::Json, std::string> collect_tool_pages(const ToolPageFetch& fetch_page);

}  // namespace ostrel::mcp
