/*
 * Fetches a page into memory under the page cap and words each failure as the tool's error text.
 * read_page_markdown takes the reader service if one is set, else read_page_locally; both paths
 * build on model_url_request and end in fetch_page_body, whose callbacks record the status and the
 * cap while the body streams.
 */
#include "tools/web_fetch/page_transfer.hpp"

#include <optional>

#include <fmt/core.h>

#include "infra/net/http_status_text.hpp"
#include "infra/text/charset.hpp"
#include "tools/web_fetch/page_reader.hpp"
#include "tools/web_fetch/tool_web_fetch.hpp"

namespace ostrel::tools::tool_web_fetch {

infra::HttpRequest model_url_request(const std::string& url, std::string_view user_agent, const FetchLimits& limits) {
  infra::HttpRequest request;
  request.url = url;
  request.headers = {{"User-Agent", std::string(user_agent)}};
  request.follow_redirects = true;
  request.max_redirects = kMaxRedirects;
  request.public_addresses_only = true;
  request.idle_timeout = limits.idle_timeout;
  request.total_timeout = limits.total_timeout;
  return request;
}

// A status with no known phrase gives its number alone.
std::string status_with_reason(long status) {
  std::string_view phrase = infra::http_reason_phrase(status);
  return phrase.empty() ? std::to_string(status) : fmt::format("{} {}", status, phrase);
}

std::string transfer_error_text(const infra::HttpError& error, const FetchLimits& limits) {
  switch (error.kind) {
    case infra::HttpErrorKind::timeout:
      // The idle and connect time-outs name themselves; libcurl's "Operation
      // timed out" is the whole fetch's deadline.
      if (error.detail.find("Operation timed out") == std::string::npos) return error.message;
      return total_timeout_error_text(limits);
    case infra::HttpErrorKind::refused_address:
      return "web_fetch refused: " + error.detail;
    case infra::HttpErrorKind::redirect_refused:
      return fmt::format("web_fetch refused: redirect to a non-http URL '{}'", error.detail);
    case infra::HttpErrorKind::too_many_redirects:
      return fmt::format("web_fetch refused: more than {} redirects", kMaxRedirects);
    default:
      return error.message;
  }
}

std::expected<PageBody, std::string> fetch_page_body(const infra::HttpRequest& request, const FetchLimits& limits,
                                                     std::stop_token stop) {
  // Zero until headers arrive, so a zero after the transfer means that no response came and the
  // transfer's own error is the one to report.
  long status = 0;
  bool over_cap = false;
  PageBody page;
  auto on_headers = [&](const infra::HttpResponse& head) {
    status = head.status;
    page.content_type = head.header("content-type");
    if (auto length = head.header("content-length")) {
      try {
        // A declared length over the cap refuses the first chunk before a byte is stored. A
        // malformed length is ignored, as on_chunk still counts what really arrives.
        if (std::stoull(*length) > limits.max_page_bytes) over_cap = true;
      } catch (...) {
      }
    }
  };
  auto on_chunk = [&](std::string_view chunk) {
    if (status < 200 || status > 299 || over_cap) return false;
    // Subtracting avoids a sum that could overflow, and cannot wrap because the stored size never
    // passes the cap. With a cap of 100 and 90 bytes held, a chunk of 10 fits and one of 11 is
    // refused.
    if (chunk.size() > limits.max_page_bytes - page.bytes.size()) {
      over_cap = true;
      return false;
    }
    page.bytes.append(chunk);
    return true;
  };
  auto sent = infra::http_stream(request, on_chunk, stop, on_headers);
  // Status and cap are tested before sent, so that a transfer on_chunk ended itself is reported by
  // its cause.
  if (status != 0 && (status < 200 || status > 299))
    return std::unexpected(fmt::format("Fetch failed: HTTP {}", status_with_reason(status)));
  if (over_cap)
    return std::unexpected(
        fmt::format("Fetch failed: page exceeds WEB_FETCH_PAGE_MAX_BYTES ({} bytes)", limits.max_page_bytes));
  if (!sent) return std::unexpected(transfer_error_text(sent.error(), limits));
  return page;
}

std::expected<std::string, std::string> read_page_markdown(const std::string& url, const FetchLimits& limits,
                                                           std::stop_token stop) {
  auto base = reader_base_url();
  if (!base) return read_page_locally(url, limits, std::move(stop));
  // The page's URL is appended to the base unchanged, and the time limits and the page cap hold
  // for the service's answer too.
  infra::HttpRequest request = model_url_request(*base + url, kReaderUserAgent, limits);
  // The base URL is the user's own service; the target travels in its path, as written.
  request.public_addresses_only = false;
  request.path_as_is = true;
  auto page = fetch_page_body(request, limits, std::move(stop));
  if (!page) return std::unexpected(page.error());
  return infra::decode_to_utf8(page->bytes,
                               page->content_type ? infra::content_type_charset(*page->content_type) : std::nullopt);
}

}  // namespace ostrel::tools::tool_web_fetch
