/*
 * Trades an authorization code or a refresh token for access credentials over one form POST. The
 * two entry points trim and check their input, wrap it in the matching grant, and pass it through
 * the same pair of steps: one builds the request from the current region's settings, the other
 * sends it and judges the reply. A reply must pass three tests in turn: a 2xx status, a readable
 * record, and a credential that is not blank. Nothing is kept between calls, and failures come
 * back as text rather than as exceptions raised here.
 */
#include "runtime/oauth_loopback/oauth_token_request.hpp"

#include <fmt/format.h>

#include "infra/hashing.hpp"
#include "infra/net/url.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/oauth_loopback/loopback_http.hpp"

namespace ostrel::runtime {
namespace {

// The reply as it arrives, kept apart from OAuthTokenResponse so that a missing field can be told
// from an empty one while reading. A reply holding just `expires_in` 3600 and an `access_key` is
// accepted; from_text then fills `access_token` with "" and `refresh_token_expires_in` with 0.
struct TokenReplyRecord {
  std::optional<std::string> access_token;
  std::optional<std::string> access_key;
  std::optional<std::string> refresh_token;
  std::optional<std::string> token_type;
  std::uint64_t expires_in = 0;
  std::optional<std::uint64_t> refresh_token_expires_in;
  std::optional<std::string> scope;

  static constexpr infra::RecordForm form{.name = "OAuthTokenResponse", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.optional("access_token", r.access_token);
    f.optional("access_key", r.access_key);
    f.optional("refresh_token", r.refresh_token);
    f.optional("token_type", r.token_type);
    f.required("expires_in", r.expires_in);
    f.optional("refresh_token_expires_in", r.refresh_token_expires_in);
    f.optional("scope", r.scope);
  }
};

// Absent and whitespace-only text give the same answer, so a caller can fall through to its next
// choice with one test: "  k1 " gives "k1", "   " gives nothing.
std::optional<std::string> non_blank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = infra::trim_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Names and values are encoded one by one before joining, so an '&' or '=' inside a value cannot
// pass for a separator. Fields keep the order given: a=1 and b=2 give "a=1&b=2".
std::string form_body(const std::vector<std::pair<std::string_view, std::string_view>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += form_urlencode(name) + "=" + form_urlencode(value);
  }
  return body;
}

}  // namespace

// Succeeds even when the reply carries neither credential; that case is refused later, in
// execute_oauth_token_request, where the label for the message is known.
std::expected<OAuthTokenResponse, std::string> OAuthTokenResponse::from_text(std::string_view body) {
  auto read = infra::read_json_text<TokenReplyRecord>(body);
  if (!read) return std::unexpected(std::move(read.error()));
  return OAuthTokenResponse{.access_token = read->access_token.value_or(""),
                            .access_key = std::move(read->access_key),
                            .refresh_token = std::move(read->refresh_token),
                            .token_type = std::move(read->token_type),
                            .expires_in = read->expires_in,
                            .refresh_token_expires_in = read->refresh_token_expires_in.value_or(0),
                            .scope = std::move(read->scope)};
}

// Both lifetimes are written whatever their value, so a reply that lacked
// `refresh_token_expires_in` shows 0 here and not an absent key.
infra::OrderedJson OAuthTokenResponse::to_json() const {
  infra::OrderedJson out = infra::OrderedJson::object();
  if (!access_token.empty()) out["access_token"] = access_token;
  if (access_key) out["access_key"] = *access_key;
  if (refresh_token) out["refresh_token"] = *refresh_token;
  if (token_type) out["token_type"] = *token_type;
  out["expires_in"] = expires_in;
  out["refresh_token_expires_in"] = refresh_token_expires_in;
  if (scope) out["scope"] = *scope;
  return out;
}

// A blank key must not hide a usable token: with `access_key` "  " and `access_token` " t " the
// result is "t".
std::optional<std::string> OAuthTokenResponse::access_credential() const {
  if (auto key = non_blank(access_key)) return key;
  return non_blank(access_token);
}

std::expected<infra::HttpRequest, std::string> build_oauth_token_request(const infra::EnvConfig& region,
                                                                         const OAuthTokenGrant& grant) {
  // Trailing slashes are cut because the path appended below starts with one; a domain ending in
  // "//" still yields a single slash before "mcp-auth".
  std::string_view base = region.auth_server_domain;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  const std::string url = std::string(base) + "/mcp-auth" + "/oauth2/token";
  // The separate "://" test refuses a domain configured without a scheme, whatever parse_url would
  // make of it.
  if (!url.contains("://") || !infra::parse_url(url))
    return std::unexpected(std::string("Failed to build OAuth token request: invalid URL"));

  // The fields are views into `region` and `grant`, so form_body has to run before either goes
  // away; it does so within this call.
  std::vector<std::pair<std::string_view, std::string_view>> fields{{"client_id", region.auth_client_id}};
  if (const auto* code = std::get_if<OAuthAuthorizationCodeGrant>(&grant)) {
    fields.insert(fields.end(), {{"grant_type", "authorization_code"}, {"code", code->code},
                                 {"redirect_uri", code->redirect_uri}});
    // Without a verifier the field is left out altogether, not sent empty.
    if (code->code_verifier) fields.emplace_back("code_verifier", *code->code_verifier);
  } else {
    // With two alternatives in the variant, whatever is not a code grant is a refresh grant. A
    // third alternative would make std::get throw here, so it needs its own branch.
    fields.insert(fields.end(), {{"grant_type", "refresh_token"},
                                 {"refresh_token", std::get<OAuthRefreshGrant>(grant).refresh_token}});
  }
  infra::HttpRequest request{.method = "POST", .url = url};
  // HTTP Basic takes the id and secret joined by a colon and then base64-encoded. JSON is asked
  // for because from_text reads nothing else.
  request.headers = {
      {"Authorization",
       "Basic " + infra::base64_encode(region.auth_client_id + ":" + region.auth_client_secret)},
      {"Content-Type", "application/x-www-form-urlencoded"},
      {"Accept", "application/json"}};
  request.body = form_body(fields);
  request.ca_file = infra::test_ca_file();
  return request;
}

std::expected<OAuthTokenResponse, std::string> execute_oauth_token_request(const infra::HttpRequest& request,
                                                                           std::string_view label,
                                                                           const std::stop_token& stop) {
  auto answer = infra::http_send(request, stop);
  if (!answer) return std::unexpected(fmt::format("OAuth {} request failed: {}", label, answer.error().message));
  // Status is judged before the body is parsed, so an HTML error page is reported by its status
  // and not as a parse failure.
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected(fmt::format("OAuth {} failed with HTTP {}", label, answer->status));
  auto parsed = OAuthTokenResponse::from_text(answer->body);
  if (!parsed) return std::unexpected(fmt::format("OAuth {} response parse failed: {}", label, parsed.error()));
  // A well-formed reply can still hold blank credentials. Refusing it here means that on success
  // access_credential() has a value.
  if (!parsed->access_credential())
    return std::unexpected(fmt::format("OAuth {} response missing access_key/access_token", label));
  return parsed;
}

std::expected<OAuthTokenResponse, std::string> exchange_oauth_code_with_redirect_uri_impl(
    std::string_view code, std::string_view redirect_uri, std::optional<std::string> code_verifier,
    const std::stop_token& stop) {
  const auto trimmed_code = infra::trim_whitespace(code);
  if (trimmed_code.empty()) return std::unexpected(std::string("OAuth code is empty"));
  // OAuth servers compare this URI with the one sent to the authorize endpoint, so the caller has
  // to pass the same one. The verifier is handed on untrimmed.
  const auto trimmed_uri = infra::trim_whitespace(redirect_uri);
  if (trimmed_uri.empty()) return std::unexpected(std::string("OAuth redirect URI is empty"));
  auto request = build_oauth_token_request(
      infra::env_config(infra::get_current_env()),
      OAuthAuthorizationCodeGrant{std::string(trimmed_code), std::string(trimmed_uri), std::move(code_verifier)});
  if (!request) return std::unexpected(std::move(request.error()));
  return execute_oauth_token_request(*request, "code exchange", stop);
}

std::expected<OAuthTokenResponse, std::string> refresh_oauth_token_impl(std::string_view refresh_token,
                                                                        const std::stop_token& stop) {
  const auto trimmed = infra::trim_whitespace(refresh_token);
  if (trimmed.empty()) return std::unexpected(std::string("OAuth refresh token is empty"));
  // The environment is read at the time of the call, so a refresh goes to the region that is
  // current now, even if the token was issued under another.
  auto request = build_oauth_token_request(infra::env_config(infra::get_current_env()),
                                           OAuthRefreshGrant{std::string(trimmed)});
  if (!request) return std::unexpected(std::move(request.error()));
  return execute_oauth_token_request(*request, "refresh", stop);
}

}  // namespace ostrel::runtime
