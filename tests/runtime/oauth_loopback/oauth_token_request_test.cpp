// The token requests against the authorization-server double: the endpoint,
// the Basic credentials and the form fields in order, the reply's reading and
// writing, and the failure texts of each label.
#include "runtime/oauth_loopback/oauth_token_request.hpp"

#include <gtest/gtest.h>

#include "support/oauth_server_double.hpp"
#include "support/temp_home.hpp"

namespace ostrel::runtime {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Points the US region's settings at the double, so both request functions take their endpoint and
// credentials from the environment. The id and secret set here must equal those given to the
// server member, which is built before SetUp runs and can therefore supply its base URL.
class OAuthTokens : public ::testing::Test {
 protected:
  void SetUp() override {
    // The base ends in two extra slashes, so the tests also cover joining the endpoint path to
    // such a base.
    home.set_env("OSTREL_REGION_US_AUTH_SERVER_DOMAIN", server.base_url() + "//");
    home.set_env("OSTREL_REGION_US_AUTH_CLIENT_ID", "desktop-client");
    home.set_env("OSTREL_REGION_US_AUTH_CLIENT_SECRET", "s3cret");
    infra::set_current_env(infra::AuthEnv::us);
  }
  test::TempHome home;
  test::OAuthServerDouble server{"desktop-client", "s3cret"};
};

// The arguments are padded with blanks and the expected fields are not: "  auth-code-5d1e " has to
// go out as "auth-code-5d1e".
TEST_F(OAuthTokens, TheCodeAndRefreshRequestsCarryTheirFieldsInOrderWithBasicCredentials) {
  auto exchanged = exchange_oauth_code_with_redirect_uri_impl("  auth-code-5d1e ", " http://127.0.0.1:28653/auth/callback ");
  ASSERT_TRUE(exchanged) << exchanged.error() << " " << server.last_refusal().value_or("");
  auto refreshed = refresh_oauth_token_impl(" rt-1 ");
  ASSERT_TRUE(refreshed) << refreshed.error();

  auto requests = server.token_requests();
  // Has to stop the test on a mismatch, since the checks below index both requests.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(test::OAuthServerDouble::form_fields(requests[0].body),
            (Fields{{"client_id", "desktop-client"}, {"grant_type", "authorization_code"}, {"code", "auth-code-5d1e"},
                    {"redirect_uri", "http://127.0.0.1:28653/auth/callback"}}));
  EXPECT_EQ(test::OAuthServerDouble::form_fields(requests[1].body),
            (Fields{{"client_id", "desktop-client"}, {"grant_type", "refresh_token"}, {"refresh_token", "rt-1"}}));
  EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded");

  // The reply as the interface gets it: unknown keys dropped, the empty expiry a 0.
  EXPECT_EQ(exchanged->to_json(), (infra::OrderedJson{{"access_token", "at-1"}, {"refresh_token", "rt-1"},
                                                      {"token_type", "Bearer"}, {"expires_in", 3600},
                                                      {"refresh_token_expires_in", 0}, {"scope", "mcp:read mcp:write"}}));
  EXPECT_EQ(exchanged->access_credential(), "at-1");
}

TEST_F(OAuthTokens, RepliesAndRefusalsGiveTheLabelsTexts) {
  EXPECT_EQ(exchange_oauth_code_with_redirect_uri_impl("   ", "x").error(), "OAuth code is empty");
  EXPECT_EQ(exchange_oauth_code_with_redirect_uri_impl("c", " ").error(), "OAuth redirect URI is empty");
  EXPECT_EQ(refresh_oauth_token_impl("\t").error(), "OAuth refresh token is empty");
  // Blank arguments must be refused before anything is sent; the double having seen no request
  // shows it for the three calls above.
  EXPECT_TRUE(server.token_requests().empty());

  server.set_token_status(400);
  EXPECT_EQ(exchange_oauth_code_with_redirect_uri_impl("auth-code-5d1e", "u").error(),
            "OAuth code exchange failed with HTTP 400");
  // Back to 200, or the cases below would fail on the status instead of on their replies.
  server.set_token_status(200);
  struct Case {
    infra::Json reply;
    std::string error;  // empty: accepted
  };
  // A token of blanks counts as missing, so a blank access_key falls through to access_token. A
  // missing expires_in is a parse failure even when a token is present.
  const Case cases[] = {
      {{{"access_token", ""}, {"expires_in", 1}}, "OAuth refresh response missing access_key/access_token"},
      {{{"access_key", "  "}, {"access_token", " "}, {"expires_in", 1}},
       "OAuth refresh response missing access_key/access_token"},
      {{{"access_token", "at"}}, "OAuth refresh response parse failed: missing field `expires_in`"},
      {{{"access_key", "  "}, {"access_token", " at-2 "}, {"expires_in", 5}}, ""},
  };
  for (const auto& [reply, error] : cases) {
    server.set_token_reply(reply);
    auto refreshed = refresh_oauth_token_impl("rt");
    EXPECT_EQ(refreshed ? "" : refreshed.error(), error) << reply.dump();
    if (refreshed) {
      // The credential comes out trimmed, while the stored fields keep the reply's text, blanks
      // included.
      EXPECT_EQ(refreshed->access_credential(), "at-2");
      EXPECT_EQ(refreshed->to_json()["access_key"], "  ");
      EXPECT_EQ(refreshed->to_json()["access_token"], " at-2 ");
    }
  }
  // A repeated key makes the reply invalid; neither "a" nor "b" is picked.
  auto twice = OAuthTokenResponse::from_text(R"({"expires_in":1,"access_token":"a","access_token":"b"})");
  EXPECT_FALSE(twice);

  // The domain is read anew for a request, so a change in mid-test takes effect. An empty one
  // fails while the request is built, before any sending.
  home.set_env("OSTREL_REGION_US_AUTH_SERVER_DOMAIN", "");
  EXPECT_EQ(refresh_oauth_token_impl("rt").error(), "Failed to build OAuth token request: invalid URL");
  home.set_env("OSTREL_REGION_US_AUTH_SERVER_DOMAIN", "http://127.0.0.1:9");
  // Just the prefix is compared, as the rest describes the connection failure and may differ
  // between systems.
  EXPECT_TRUE(refresh_oauth_token_impl("rt").error().starts_with("OAuth refresh request failed: "));
}

}  // namespace
}  // namespace ostrel::runtime
