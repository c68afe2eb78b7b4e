#pragma once
// An OAuth authorization-server double on a LoopbackServer, at the paths of
// the region's sign-in server. GET /mcp-auth/oauth2/authorize answers 302 to
// the redirect URI with a code and the state (or with `error`), keeping the
// PKCE challenge it was given; POST /mcp-auth/oauth2/token checks the Basic
// credentials, the form fields and their order and the verifier against the
// challenge, and answers tokens, a status or a reply the test chose. Every
// request is recorded.
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/loopback_server.hpp"

namespace ostrel::test {

class OAuthServerDouble {
 public:
  OAuthServerDouble(std::string client_id, std::string client_secret);

  std::string base_url() const { return server_.base_url(); }
  const std::string& issued_code() const { return code_; }

  // The authorize endpoint sends `error` (and `error_description`) instead of a code.
  void set_authorize_error(std::optional<std::string> error, std::optional<std::string> description = std::nullopt);
  // The token endpoint answers this status (its body "refused") instead of tokens.
  void set_token_status(int status);
  // The token endpoint answers this JSON body with 200 instead of the default tokens.
  void set_token_reply(nlohmann::json reply);

  // The token request's form fields in order, decoded.
  static std::vector<std::pair<std::string, std::string>> form_fields(const std::string& body);
  std::vector<RecordedRequest> token_requests() const;
  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  // Why the last token request was refused by the double's checks, if it was.
  std::optional<std::string> last_refusal() const;

  static nlohmann::json default_tokens();

 private:
  void authorize(const httplib::Request& request, httplib::Response& response);
  void token(const httplib::Request& request, httplib::Response& response);

  std::string client_id_;
  std::string client_secret_;
  std::string code_ = "auth-code-5d1e";
  mutable std::mutex mutex_;
  std::optional<std::string> error_;
  std::optional<std::string> error_description_;
  std::optional<std::string> challenge_;
  int token_status_ = 200;
  std::optional<nlohmann::json> token_reply_;
  std::optional<std::string> refusal_;
  LoopbackServer server_;
};

}  // namespace ostrel::test
