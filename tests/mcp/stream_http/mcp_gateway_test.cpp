// Trusted gateway hosts, the gateway's own error replies, and the choice of
// the bearer token of a streamable-HTTP server.
#include <gtest/gtest.h>

#include "infra/config/service_regions.hpp"
#include "mcp/mcp_stream_http/mcp_gateway.hpp"
#include "runtime/quillop_credentials.hpp"
#include "support/temp_home.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

// Checks which hosts count as trusted gateways, how a gateway's error reply is turned into text,
// and which token a streamable-HTTP server is given. The fixture selects the US region and sets
// its trusted domains through environment variables, which the tests may change as they go. Stored
// credentials are shared by the whole process, so they are cleared before and after each fixture
// test. Token choice builds on the other parts: a server's own token comes first, and the stored
// credential is handed out only after its host has been checked.
class McpGateway : public ::testing::Test {
 protected:
  McpGateway() {
    infra::set_current_env(infra::AuthEnv::us);
    home.set_env("OSTREL_REGION_US_TRUSTED_DOMAIN_QUILLOP", "quillop.example");
    // The capital K is deliberate test data: the lower-case host connect.korvanta.example must
    // still match, so case is ignored on the configured side as well as in the URL.
    home.set_env("OSTREL_REGION_US_TRUSTED_DOMAIN_KORVANTA", "Korvanta.example");
    clear_credentials();
  }
  ~McpGateway() override { clear_credentials(); }
  static void clear_credentials() {
    // Storing nullopt removes the credential.
    runtime::store_quillop_api_key(std::nullopt);
    runtime::store_quillop_access_key(std::nullopt);
  }

  // Members are destroyed after the destructor's body, so the credentials are cleared while this
  // home is still in place.
  test::TempHome home;
};

TEST_F(McpGateway, TrustsTheTwoDomainsAndTheirSubDomainsOnly) {
  // A host matches when it equals a domain or ends in a dot followed by it. "notquillop.example"
  // lacks the dot, and "quillop.example.evil.test" has the domain at the wrong end. Port, path and
  // query play no part, and plain http is accepted here, unlike in the credential check further
  // down.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://quillop.example/mcp", true},
      {"https://a.b.quillop.example:8443/x?y=1", true},
      {"HTTPS://MCP.QUILLOP.EXAMPLE/mcp", true},
      {"http://connect.korvanta.example", true},
      {"https://notquillop.example/mcp", false},
      {"https://quillop.example.evil.test/mcp", false},
      {"https://my-quillop.example-host.test", false},
      {"not a url", false},
      {"https://127.0.0.1/mcp", false},
      {"https://[::1]/mcp", false},
  };
  for (const auto& [url, trusted] : cases) EXPECT_EQ(is_trusted_mcp_gateway_endpoint(url), trusted) << url;

  // An unconfigured domain trusts nothing.
  home.set_env("OSTREL_REGION_US_TRUSTED_DOMAIN_QUILLOP", "");
  // Only the Quillop domain is emptied; the Korvanta one stays configured, so these refusals
  // happen with one trusted domain still set.
  EXPECT_FALSE(is_trusted_mcp_gateway_endpoint("https://quillop.example/mcp"));
  EXPECT_FALSE(is_trusted_mcp_gateway_endpoint("https://x/mcp"));
}

// Uses no fixture, since the wording depends on the reply alone and not on region, home or
// credentials.
TEST(McpGatewayError, WordsCodesInTheRangeAndTheirMessage) {
  const auto text = [](std::string code, std::string message) {
    return "MCP_TRUSTED_GATEWAY_ERROR: method=tools/call error_code=" + code + " error_msg=" + message;
  };
  // Codes from 67200000 to 67299999 are accepted, as a whole number or as text with blanks around
  // it or a leading plus. A fraction or an exponent is refused even where the value is whole. The
  // message is taken from the first member present, in the order error_msg, then errorMsg or
  // message; if that one is no text or is blank, the fixed wording stands in. Runs of white space
  // in it shrink to one space.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"({"error_code":67200001,"error_msg":"  two \n words "})", text("67200001", "two words")},
      {R"({"error_code":" 67200000 ","message":"m"})", text("67200000", "m")},
      {R"({"error_code":"+67299999","errorMsg":"camel"})", text("67299999", "camel")},
      {R"({"errorCode":67200002,"error_msg":"e","errorMsg":"c"})", text("67200002", "e")},
      {R"({"error_code":67200003,"error_msg":7,"message":"not used"})", text("67200003", "unknown gateway error")},
      {R"({"error_code":67200004})", text("67200004", "unknown gateway error")},
      {R"({"error_code":67200005,"error_msg":"   "})", text("67200005", "unknown gateway error")},
      {R"({"error_code":67300000,"error_msg":"out of range"})", std::nullopt},
      {R"({"error_code":67199999})", std::nullopt},
      {R"({"error_code":67200001.0})", std::nullopt},
      {R"({"error_code":6.72e7})", std::nullopt},
      {R"({"error_code":"67200001.0"})", std::nullopt},
      {R"({"error_code":"6.72e7"})", std::nullopt},
      {R"({"error_code":"+"})", std::nullopt},
      {R"({"error_code":""})", std::nullopt},
      {R"({"error_code":18446744073709551615})", std::nullopt},
      {R"({"error_code":"x","errorCode":67200001})", std::nullopt},  // only the first member present is read
      {R"({"error_code":true})", std::nullopt},
      {R"({"message":"no code"})", std::nullopt},
      {R"([67200001])", std::nullopt},
  };
  for (const auto& [reply, expected] : cases) {
    EXPECT_EQ(format_mcp_gateway_error("tools/call", Json::parse(reply)), expected) << reply;
    // The same reply as raw text must give the same answer as the parsed value.
    EXPECT_EQ(parse_mcp_gateway_error_body("tools/call", reply), expected) << reply;
  }
  // A body that is not JSON, such as a proxy's HTML page, yields no gateway error and does not
  // throw.
  EXPECT_EQ(parse_mcp_gateway_error_body("tools/call", "<html>502</html>"), std::nullopt);
  EXPECT_EQ(format_mcp_gateway_error("initialize", Json::parse(R"({"error_code":-1})")), std::nullopt);
}

TEST_F(McpGateway, TheTokenIsTheServersOwnElseTheQuillopCredentialForItsHostsOnly) {
  // The connect domain is given as a URL with a trailing slash, yet the host connect.eu-host.test
  // is recognised in the table below.
  home.set_env("OSTREL_REGION_US_CONNECT_DOMAIN", "https://connect.eu-host.test/");
  const std::string required = "MCP_AUTH_REQUIRED: MCP requires a Quillop API key or signed-in access_key";
  const auto untrusted = [](std::string host) {
    return "MCP_CREDENTIAL_PROVIDER_HOST_UNTRUSTED: '" + host + "' is not a Quillop service host";
  };
  using Token = std::expected<std::optional<std::string>, std::string>;
  // An expected result has three forms: a token, an empty optional for a request without a token,
  // or an error text.
  struct Case {
    std::string url;
    std::optional<std::string> bearer;
    bool provider;
    std::optional<std::string> api_key;
    std::optional<std::string> access_key;
    Token expected;
  };
  const std::string gateway = "https://mcp.quillop.example/mcp";
  // A server's own token wins whatever the host is; it is trimmed, but a "Bearer " prefix stays. A
  // blank one counts as absent. Without a provider the stored keys are left alone and no token
  // results. With one, the API key is preferred to the access key, and a missing sign-in is
  // reported before the host is looked at.
  const std::vector<Case> cases = {
      {gateway, " tok ", false, std::nullopt, std::nullopt, std::optional<std::string>("tok")},
      {gateway, "Bearer tok", true, "api", std::nullopt, std::optional<std::string>("Bearer tok")},
      {"https://anywhere.test/mcp", " tok ", true, "api", std::nullopt, std::optional<std::string>("tok")},
      {gateway, "   ", false, "api", std::nullopt, std::optional<std::string>()},
      {gateway, std::nullopt, false, "api", std::nullopt, std::optional<std::string>()},
      {gateway, "   ", true, std::nullopt, std::nullopt, std::unexpected(required)},
      {gateway, std::nullopt, true, " api ", " access ", std::optional<std::string>("api")},
      {gateway, std::nullopt, true, std::nullopt, " access ", std::optional<std::string>("access")},
      {"https://connect.eu-host.test/mcp", std::nullopt, true, "api", std::nullopt, std::optional<std::string>("api")},
      {"http://127.0.0.1:9/mcp", std::nullopt, true, "api", std::nullopt, std::unexpected(untrusted("127.0.0.1"))},
      {"https://evil.test/mcp", std::nullopt, true, "api", std::nullopt, std::unexpected(untrusted("evil.test"))},
      // Nobody signed in: the missing sign-in is the cause named, also for a host that is not trusted.
      {"https://evil.test/mcp", std::nullopt, true, std::nullopt, std::nullopt, std::unexpected(required)},
      {"/2b0355/logic-mcp", std::nullopt, true, std::nullopt, std::nullopt, std::unexpected(required)},
      {"https://quillop.example.evil.test/", std::nullopt, true, "api", std::nullopt,
       std::unexpected(untrusted("quillop.example.evil.test"))},
      {"http://mcp.quillop.example/mcp", std::nullopt, true, "api", std::nullopt,
       std::unexpected(untrusted("mcp.quillop.example"))},  // http only to a loopback address
  };
  for (const auto& c : cases) {
    // Both keys are stored anew for each case, nullopt included, so no key from an earlier row can
    // decide a later one.
    runtime::store_quillop_api_key(c.api_key);
    runtime::store_quillop_access_key(c.access_key);
    runtime::McpStreamableHttpTransport transport{.url = c.url, .bearer_token = c.bearer};
    if (c.provider) transport.credential_provider = "quillop_access_key";
    EXPECT_EQ(resolve_http_auth_token(transport), c.expected) << c.url << " " << c.bearer.value_or("<none>");
  }

  // A loopback host named as a trusted domain may be reached over http.
  home.set_env("OSTREL_REGION_US_TRUSTED_DOMAIN_QUILLOP", "localhost");
  EXPECT_TRUE(check_credential_provider_host("http://localhost:8123/mcp"));
}

TEST_F(McpGateway, TheConnectCredentialIsTheApiKeyThenTheAccessKey) {
  runtime::store_quillop_api_key("  api-1 ");
  runtime::store_quillop_access_key("access-1");
  EXPECT_EQ(runtime::current_quillop_api_key(), "api-1");
  EXPECT_EQ(runtime::current_quillop_connect_credential(), "api-1");
  // A blank key counts as none, so the credential falls through to the access key even though an
  // API key was stored.
  runtime::store_quillop_api_key("   ");
  EXPECT_EQ(runtime::current_quillop_api_key(), std::nullopt);
  EXPECT_EQ(runtime::current_quillop_connect_credential(), "access-1");
  runtime::store_quillop_access_key(std::nullopt);
  EXPECT_EQ(runtime::current_quillop_connect_credential(), std::nullopt);  // the fallback is empty as shipped
}

}  // namespace
}  // namespace ostrel::mcp
