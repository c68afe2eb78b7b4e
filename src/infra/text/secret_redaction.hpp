#pragma once
// Hiding secrets in a JSON value before it leaves for a reviewer or a card:
// texts that hold a credential, the value after an option that takes one
// ("--password x", "--api-key=x"), and the value of a key that names one. The
// option's name stays visible; only its value is hidden. The marker and the
// cut of every other text are the caller's.
#include <cstddef>
#include <optional>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::infra {

// An option word that takes a secret as its next value ("-u", "--token", ...),
// after trimming and ASCII lower-casing.
bool string_expects_secret_value(std::string_view text);

// A text that holds a credential ("Authorization: ...", "token=...", ...).
bool text_holds_secret(std::string_view text);

// A key whose value is a secret: its name holds token, secret, password,
// api_key, apikey, authorization or cookie, in any case ("max_tokens" too).
bool key_names_secret(std::string_view key);

// An argument list with each text passed through the text rule and the value
// after a secret-taking option replaced; other elements, and a value that is
// not a list, are kept as they are.
Json redact_secret_arguments(const Json& arguments, std::string_view marker);

// The value with every secret replaced by `marker`; other texts are cut to
// `max_chars` characters (with "...") when a cut is given. Keys are kept.
Json redact_secrets(const Json& value, std::string_view marker, std::optional<std::size_t> max_chars);

}  // namespace ostrel::infra
