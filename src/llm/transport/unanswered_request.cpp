/*
 * Turns two kinds of HTTP client failure, a refused connection and an empty reply, into advice
 * that names the server's address; other failures give nothing. The choice rests on phrases
 * searched for in the client's message text.
 */
#include "llm/transport/unanswered_request.hpp"

#include <fmt/core.h>

#include "infra/net/url.hpp"
#include "infra/text/ascii.hpp"

namespace ostrel::llm {

namespace {

// "127.0.0.1:8000", the port the scheme implies when the URL names none.
std::string address_of(std::string_view url) {
  auto parts = infra::parse_url(url);
  if (!parts || parts->host.empty()) return std::string(url);
  // An https URL without a port gives 443, and other schemes give 80.
  const std::uint16_t port = parts->port.value_or(parts->scheme == "https" ? 443 : 80);
  return fmt::format("{}:{}", parts->host, port);
}

// The phrase must be given in lower case, since only the text is lowered.
bool mentions(std::string_view text, std::string_view phrase) {
  return infra::ascii_lowercase(text).find(phrase) != std::string::npos;
}

}  // namespace

std::optional<std::string> unanswered_request_words(const infra::HttpError& error, std::string_view url) {
  // libcurl's words: "Failed to connect to ... : Couldn't connect to server", "Empty reply from server".
  if (error.kind == infra::HttpErrorKind::connect && (mentions(error.message, "couldn't connect") ||
                                                      mentions(error.message, "connection refused")))
    return fmt::format(
        "Nothing answered at {}: the connection was refused. Check that your model server is running there, or "
        "change the Base URL.",
        address_of(url));
  // The error's kind is not tested here, so the message alone decides.
  if (mentions(error.message, "empty reply from server"))
    return fmt::format(
        "The model server at {} closed the connection without sending an answer. Its own log says why (it may "
        "have failed on this request or restarted); check it, then try again.",
        address_of(url));
  return std::nullopt;
}

}  // namespace ostrel::llm
