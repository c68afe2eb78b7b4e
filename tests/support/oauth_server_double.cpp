/*
 * Plays an OAuth authorization server with two endpoints that share state under mutex_.
 * authorize() redirects with a code or an error and stores the PKCE challenge; token() later
 * checks the exchange against that code and challenge, so a PKCE flow has to call them in that
 * order. A failed check is answered with a generic 400 and its reason kept in refusal_, where the
 * test can read it. The setters change what later requests get.
 */
#include "support/oauth_server_double.hpp"

#include <openssl/sha.h>

#include "infra/hashing.hpp"

namespace ostrel::test {
namespace {

// Decodes form encoding: "a%20b+c" becomes "a b c". A '%' with fewer than two characters after it
// is copied as it stands, so "5%" stays "5%".
std::string form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string query_encode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: std::isalnum needs a value from 0 to 255, and the shift below must
  // give an index from 0 to 15. For example '/' is 0x2F, giving 2 and 15, hence "%2F".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Computes the PKCE S256 challenge: the SHA-256 digest in unpadded base64url. The 32 digest bytes
// make 44 base64 characters, the last one '=', so 43 remain.
std::string s256(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  std::string text = infra::base64_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
  for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

}  // namespace

OAuthServerDouble::OAuthServerDouble(std::string client_id, std::string client_secret)
    : client_id_(std::move(client_id)), client_secret_(std::move(client_secret)) {
  server_.handle("GET", "/mcp-auth/oauth2/authorize",
                 [this](const httplib::Request& request, httplib::Response& response) { authorize(request, response); });
  server_.handle("POST", "/mcp-auth/oauth2/token",
                 [this](const httplib::Request& request, httplib::Response& response) { token(request, response); });
}

nlohmann::json OAuthServerDouble::default_tokens() {
  return {{"access_token", "at-1"}, {"refresh_token", "rt-1"}, {"token_type", "Bearer"},
          {"expires_in", 3600},     {"scope", "mcp:read mcp:write"}, {"extra", true}};
}

// Passing no error brings the code back. A description is sent only together with an error.
void OAuthServerDouble::set_authorize_error(std::optional<std::string> error, std::optional<std::string> description) {
  std::lock_guard lock(mutex_);
  error_ = std::move(error);
  error_description_ = std::move(description);
}

void OAuthServerDouble::set_token_status(int status) {
  std::lock_guard lock(mutex_);
  token_status_ = status;
}

void OAuthServerDouble::set_token_reply(nlohmann::json reply) {
  std::lock_guard lock(mutex_);
  token_reply_ = std::move(reply);
}

// Splits before decoding, so an encoded "%26" or "%3D" inside a value does not break the pair.
// "a=1&b" gives ("a", "1") and ("b", ""). Order and duplicates are kept, which token() relies on
// when it compares the names.
std::vector<std::pair<std::string, std::string>> OAuthServerDouble::form_fields(const std::string& body) {
  std::vector<std::pair<std::string, std::string>> fields;
  std::string_view rest = body;
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    fields.emplace_back(form_decode(pair.substr(0, eq)),
                        eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return fields;
}

// Filters the server's own record, so requests that token() refused are included.
std::vector<RecordedRequest> OAuthServerDouble::token_requests() const {
  std::vector<RecordedRequest> found;
  for (auto& request : server_.requests())
    if (request.path == "/mcp-auth/oauth2/token") found.push_back(request);
  return found;
}

std::optional<std::string> OAuthServerDouble::last_refusal() const {
  std::lock_guard lock(mutex_);
  return refusal_;
}

void OAuthServerDouble::authorize(const httplib::Request& request, httplib::Response& response) {
  std::lock_guard lock(mutex_);
  const std::string redirect = request.get_param_value("redirect_uri");
  std::string location = redirect + "?";
  if (error_) {
    location += "error=" + query_encode(*error_);
    if (error_description_) location += "&error_description=" + query_encode(*error_description_);
  } else {
    location += "code=" + query_encode(code_);
  }
  // The state goes back with a code and with an error alike, so the client can match either answer
  // to its request.
  location += "&state=" + query_encode(request.get_param_value("state"));
  // A stored challenge stays in force for token() until another S256 request replaces it.
  if (request.get_param_value("code_challenge_method") == "S256") challenge_ = request.get_param_value("code_challenge");
  response.status = 302;
  response.set_header("Location", location);
}

void OAuthServerDouble::token(const httplib::Request& request, httplib::Response& response) {
  std::lock_guard lock(mutex_);
  // Cleared first, so last_refusal() speaks of the latest token request alone.
  refusal_.reset();
  // The client sees the same body for every failed check; the actual reason goes to refusal_.
  const auto refuse = [&](std::string why) {
    refusal_ = why;
    response.status = 400;
    response.set_content(R"({"error":"invalid_request"})", "application/json");
  };
  const std::string basic = "Basic " + infra::base64_encode(client_id_ + ":" + client_secret_);
  if (request.get_header_value("Authorization") != basic) return refuse("bad client credentials");
  const auto fields = form_fields(request.body);
  std::vector<std::string> names;
  for (const auto& [name, value] : fields) names.push_back(name);
  // Returns the first field of that name, or an empty string when there is none.
  const auto value_of = [&](const std::string& name) {
    for (const auto& [key, value] : fields)
      if (key == name) return value;
    return std::string();
  };
  if (value_of("grant_type") == "authorization_code") {
    std::vector<std::string> wanted{"client_id", "grant_type", "code", "redirect_uri"};
    // A verifier is required after a challenge; without one it is ignored, as servers ignore unknown fields.
    if (challenge_ || (names.size() == 5 && names[4] == "code_verifier")) wanted.push_back("code_verifier");
    // Comparing whole vectors checks presence, order and the absence of extra fields at once.
    if (names != wanted) return refuse("fields out of order");
    if (challenge_ && s256(value_of("code_verifier")) != *challenge_) return refuse("verifier does not match");
    // Reached only when the field names and any verifier have passed, so the reported reason is
    // the first check that failed.
    if (value_of("code") != code_) return refuse("unknown code");
  } else if (names != std::vector<std::string>{"client_id", "grant_type", "refresh_token"}) {
    return refuse("fields out of order");
  }
  // Applied after the checks: a malformed request still gets 400 with a reason, while a status
  // chosen by the test leaves refusal_ empty.
  if (token_status_ != 200) {
    response.status = token_status_;
    response.set_content("refused", "text/plain");
    return;
  }
  response.status = 200;
  response.set_content((token_reply_ ? *token_reply_ : default_tokens()).dump(), "application/json");
}

}  // namespace ostrel::test
