#pragma once
// The user's words for a model request that got no answer at all: nothing
// listening at the address, or a server that took the connection and closed
// it without a word. The chat path and the model listing say it the same way.
#include <optional>
#include <string>
#include <string_view>

#include "infra/net/http_client.hpp"

namespace ostrel::llm {

// "Nothing answered at <host:port>: the connection was refused. ..." or "The
// model server at <host:port> closed the connection without sending an
// answer. ..."; none for any other failure.
std::optional<std::string> unanswered_request_words(const infra::HttpError& error, std::string_view url);

}  // namespace ostrel::llm
