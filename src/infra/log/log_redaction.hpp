#pragma once
// The redaction chain every log line passes: the user's own remembered
// credentials (`infra/text/user_secrets.hpp`), then labelled credentials, URLs
// and user paths are replaced, then the text is cut to a number of characters.
#include <cstddef>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::infra {

// Line breaks escaped, the redaction patterns applied in a fixed order, then
// `truncate_value` to `max_chars`.
std::string sanitize_text(std::string_view text, std::size_t max_chars);

// Only the chain's credential steps (the remembered credentials, header and
// cookie values, named keys and tokens, bearer tokens, key-shaped tokens), for
// text kept outside the log:
// line breaks, addresses and paths stay. A text the engine gives up on
// becomes "[redacted]" whole.
std::string redact_secrets(std::string_view text);

// Strings sanitised (cut to 256 characters), values under keys naming a token,
// key, authorization or cookie replaced by "[redacted]", recursively.
Json redact_json(const Json& value);

}  // namespace ostrel::infra
