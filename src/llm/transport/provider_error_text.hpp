#pragma once
// What a model service says when it refuses or fails a request, in its own
// words: the message of its error object (OpenAI-compatible, vLLM, Anthropic
// and Gemini shapes) with the object's type, code and status beside it, and
// the wait its Retry-After header asks for. The step error texts of the three
// wire formats are built here, so a refusal reads the same in each.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::llm {

// A server's own words as an error text keeps them: the user's credentials
// redacted (a server may quote the key it was refused), cut to a few thousand
// characters with a mark (infra/text/user_secrets.hpp). Every function below
// gives its words this way.
std::string provider_words(std::string_view words);

// The words of an error value: an object's "message" (or its "error" member's,
// when that is an object or a text) followed by its "type", "code" and
// "status" in parentheses when given ("Overloaded (overloaded_error)"); a text
// as it is; the first element of an array. None when no message is found.
std::optional<std::string> provider_error_words(const infra::Json& value);

// The error a payload of a 200 stream (or a 200 body) carries instead of an
// answer: an "error" member that is not null, or an object whose "object" is
// "error" (vLLM). None for an ordinary payload.
std::optional<std::string> embedded_error_words(const infra::Json& payload);

// The body of an error answer as it is kept: a server's HTML page as its words
// without markup (infra/text/html_page_words.hpp; `status_line` is the
// answer's "502 Bad Gateway", which a page's title only repeats), any other
// text as it came.
std::string provider_error_body(std::string_view body, std::string_view status_line);

// The body of an error answer as the user reads it: the words of its JSON
// error object, else provider_error_body.
std::string provider_error_body_words(std::string_view body, std::string_view status_line);

// "<label> API error <status text>: <body words>", then " (Retry-After: <value>)"
// when the answer carries that header (seconds or an HTTP date, as sent).
std::string provider_http_error_text(std::string_view label, long status,
                                     const std::vector<std::pair<std::string, std::string>>& headers,
                                     std::string_view body);

// "<label> stream error: <words>", for an error a 200 response carried.
std::string provider_stream_error_text(std::string_view label, std::string_view words);

}  // namespace ostrel::llm
