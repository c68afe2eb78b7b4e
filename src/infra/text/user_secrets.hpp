#pragma once
// The user's own credentials as this process sends them (model keys, an MCP
// server's token, secret headers and environment values), remembered so that
// no text from outside carries one back: a server that answers a refusal with
// the key it was sent ("Incorrect API key provided: sk-...") must not get that
// key shown on the page, stored in a state file or written to the log.
//
// Every HTTP request remembers its credential headers and the values of its
// URL's credential query parameters before it is sent (`infra/net/http_client`),
// an MCP HTTP server every header value the user configured for it, and a
// stdio MCP server its secret environment values and arguments before it
// starts, so a key is known before any answer to it arrives. The edges where
// outside text enters (model and MCP error texts, MCP results and listings)
// and where text leaves (the bridge's error answers, "chat:error", stored
// error fields, the log) pass it through `clean_outside_text`,
// `redact_user_secrets` or `redact_user_secrets_in_json`. Safe on any thread.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::infra {

// The most characters of a server's own words an error text keeps.
inline constexpr std::size_t outside_words_max_chars = 2000;
// The most characters of an error text sent to the page or stored.
inline constexpr std::size_t error_text_max_chars = 4000;

// What a remembered credential becomes in a text.
inline constexpr std::string_view user_secret_marker = "[redacted]";

// Remembers one credential, trimmed. Values under 8 characters are not kept:
// they are too likely to be ordinary words ("none", "ollama"). At most 64 are
// kept; the one used least recently goes first.
void remember_user_secret(std::string_view secret);

// Whether a header, variable or query parameter of this name carries a
// credential: names holding token, secret, password, api_key, apikey, api-key,
// auth, authorization, cookie, credential, passwd or signature, ending in
// "key", or exactly "sig" (ASCII case ignored): "x-api-key", "x-goog-api-key",
// "BRAVE_API_KEY", "access_token", "X-Amz-Signature".
bool names_credential(std::string_view name);

// The credential headers among `headers`: an Authorization value without its
// scheme word ("Bearer", "Basic"), any other credential header's value
// without a leading "Bearer ".
void remember_credential_headers(const std::vector<std::pair<std::string, std::string>>& headers);

// The values of credential variables, and in an argument list the value
// after a secret-taking option ("--api-key x", "--token=x").
void remember_environment_secrets(const std::map<std::string, std::string>& environment);
void remember_argument_secrets(const std::vector<std::string>& arguments);

// The text with every remembered credential replaced by "[redacted]": as
// sent, percent-encoded and JSON-escaped, so "Bearer <key>" and a quoted key
// go too. Invalid UTF-8 is kept as it is.
std::string redact_user_secrets(std::string_view text);

// Whether the text (or any bytes) holds a remembered credential in one of
// the forms `redact_user_secrets` replaces.
bool holds_user_secret(std::string_view text);

// A JSON value (an MCP result, a listing) with every string and object key
// passed through `redact_user_secrets`; numbers, booleans and the order of
// keys stay. A secret cut over neighbouring texts of an array (strings, the
// "text" of objects such as a result's text parts, an embedded resource's
// text) is read as they are read in turn, without the blank space at their
// ends, and each of its fragments becomes the marker.
Json redact_user_secrets_in_json(Json value);

// Text from outside as it may be shown, sent or stored: invalid UTF-8
// replaced, the remembered credentials redacted, then cut to `max_chars`
// characters, mark included ("... [cut: 1048576 characters in all]"). A text
// that fits comes back unchanged but for the redaction, so cleaning twice
// changes nothing.
std::string clean_outside_text(std::string_view text, std::size_t max_chars = error_text_max_chars);

}  // namespace ostrel::infra
