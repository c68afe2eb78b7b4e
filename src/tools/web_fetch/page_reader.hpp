#pragma once
// The local page reader: what web_fetch's markdown mode does when no reader
// service is configured. It fetches the page itself (the model's URL, so under
// the address rule and the page cap) and turns HTML into markdown with an
// HTML5 parser (gumbo); markdown and plain text are taken as they are.
//
// The conversion is deterministic: the content root (the first `main`, else
// the first `article`, else `body`) without navigation, page chrome, scripts,
// forms and hidden elements; headings, paragraphs, lists, quotes, fenced
// code, rules and pipe tables as markdown blocks; links and images resolved
// against the page (or its first `base href`).
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "tools/web_fetch/fetch_limits.hpp"

namespace ostrel::tools::tool_web_fetch {

// The page at `url` as markdown. Errors are the tool's texts ("Fetch failed:
// HTTP ...", the page cap, "Fetch failed: '{type}' is not a web page; ...").
std::expected<std::string, std::string> read_page_locally(const std::string& url, const FetchLimits& limits,
                                                          std::stop_token stop);

// A `<meta charset>` or `<meta http-equiv="Content-Type" content="...; charset=...">`
// in the first 1024 bytes of a page.
std::optional<std::string> html_meta_charset(std::string_view page);

// UTF-8 HTML to markdown; `page_url` is the base links resolve against.
std::string html_to_markdown(std::string_view html, const std::string& page_url);

}  // namespace ostrel::tools::tool_web_fetch
