#pragma once
// The requests of the web fetch tool: the request for a URL the model chose
// (redirects followed, public addresses only, the idle time-out), the texts
// of failed transfers, and a page read as markdown text.
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "infra/net/http_client.hpp"
#include "tools/web_fetch/fetch_limits.hpp"

namespace ostrel::tools::tool_web_fetch {

inline constexpr int kMaxRedirects = 10;

// A GET of `url` with only the "User-Agent" header.
infra::HttpRequest model_url_request(const std::string& url, std::string_view user_agent, const FetchLimits& limits);

// "404 Not Found"; the code alone when it has no standard reason phrase.
std::string status_with_reason(long status);

// "web_fetch refused: ..." for what the address and redirect rules refuse,
// the total deadline's text (total_timeout_error_text), else the client's text.
std::string transfer_error_text(const infra::HttpError& error, const FetchLimits& limits);

struct PageBody {
  std::string bytes;
  std::optional<std::string> content_type;
};

// One GET whose 2xx body is collected under the page cap; errors are the
// tool's texts ("Fetch failed: HTTP ...", the cap, the transfer's).
std::expected<PageBody, std::string> fetch_page_body(const infra::HttpRequest& request, const FetchLimits& limits,
                                                     std::stop_token stop);

// The page at `url` as markdown: from the reader service
// (OSTREL_WEB_READER_BASE_URL followed by the URL exactly as given, its
// answer decoded by the charset its content type names) when one is set,
// else from the local page reader (page_reader.hpp). Either way the answer
// counts against the page cap. Errors are the tool's texts.
std::expected<std::string, std::string> read_page_markdown(const std::string& url, const FetchLimits& limits,
                                                           std::stop_token stop);

}  // namespace ostrel::tools::tool_web_fetch
