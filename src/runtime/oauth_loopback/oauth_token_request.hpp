#pragma once
// The token side of the browser sign-in: the request to the region's token
// endpoint ("{auth_server_domain}/mcp-auth/oauth2/token", HTTP Basic with the
// region's client id and secret, a form body), its reply checked and read,
// and the code exchange. No code, token or secret reaches a log or an error text.
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "infra/config/service_regions.hpp"
#include "infra/net/http_client.hpp"
#include "infra/records/record.hpp"

namespace ostrel::runtime {

struct OAuthAuthorizationCodeGrant {
  std::string code;
  std::string redirect_uri;
  // PKCE: sent after the other fields when the attempt made a challenge.
  std::optional<std::string> code_verifier;
};
struct OAuthRefreshGrant {
  std::string refresh_token;
};
using OAuthTokenGrant = std::variant<OAuthAuthorizationCodeGrant, OAuthRefreshGrant>;

struct OAuthTokenResponse {
  std::string access_token;
  std::optional<std::string> access_key;
  std::optional<std::string> refresh_token;
  std::optional<std::string> token_type;
  std::uint64_t expires_in = 0;
  std::uint64_t refresh_token_expires_in = 0;
  std::optional<std::string> scope;

  // `expires_in` required; a key given twice fails; unknown keys are skipped.
  static std::expected<OAuthTokenResponse, std::string> from_text(std::string_view body);
  // `access_token` only when not empty, the optionals only when present.
  infra::OrderedJson to_json() const;
  // `access_key` trimmed when not blank, else `access_token` trimmed when not blank.
  std::optional<std::string> access_credential() const;
};

// The POST to the region's token endpoint; "Failed to build OAuth token
// request: ..." when the endpoint is not a URL.
std::expected<infra::HttpRequest, std::string> build_oauth_token_request(const infra::EnvConfig& region,
                                                                         const OAuthTokenGrant& grant);
// `label` is "code exchange" or "refresh": "OAuth {label} request failed: ...",
// "OAuth {label} failed with HTTP {status}", "OAuth {label} response parse
// failed: ...", "OAuth {label} response missing access_key/access_token".
std::expected<OAuthTokenResponse, std::string> execute_oauth_token_request(const infra::HttpRequest& request,
                                                                           std::string_view label,
                                                                           const std::stop_token& stop = {});
// The code and redirect URI trimmed ("OAuth code is empty", "OAuth redirect
// URI is empty"), exchanged at the current region's endpoint.
std::expected<OAuthTokenResponse, std::string> exchange_oauth_code_with_redirect_uri_impl(
    std::string_view code, std::string_view redirect_uri, std::optional<std::string> code_verifier = std::nullopt,
    const std::stop_token& stop = {});
// The token trimmed ("OAuth refresh token is empty"), refreshed at the current region's endpoint.
std::expected<OAuthTokenResponse, std::string> refresh_oauth_token_impl(std::string_view refresh_token,
                                                                        const std::stop_token& stop = {});

}  // namespace ostrel::runtime
