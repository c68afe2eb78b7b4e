// The registry's checks of an install's transport: what each variant stores
// and every refusal, first failure first.
#include "mcp/mcp_install/mcp_install_request.hpp"

#include <gtest/gtest.h>

#include "infra/config/service_regions.hpp"
#include "support/temp_home.hpp"

#include <string>
#include <variant>

namespace ostrel::mcp {
namespace {

// Sets nothing but the URL and leaves the other fields at their defaults, so a refusal in the
// cases using it can only come from the address.
McpStreamableHttpInstall http(std::string url) { return {.url = std::move(url)}; }

TEST(McpInstallTransport, RefusalsAreWordedAsTheRegistryReportsThem) {
  // Keeps the URL fixed and well formed, so that the headers, the token or the provider decide the
  // outcome. With the defaults, neither a token nor a provider is set and just the headers are
  // under test.
  auto with_headers = [](std::map<std::string, std::string> headers, std::optional<std::string> token = std::nullopt,
                         bool provider = false) {
    McpStreamableHttpInstall request{.url = "https://mcp.example.com/mcp", .bearer_token = std::move(token),
                                     .headers = std::move(headers)};
    if (provider) request.credential_provider = McpHttpCredentialProvider::quillop_access_key;
    return McpInstallTransport(request);
  };
  struct Case {
    std::string label;
    McpInstallTransport transport;
    std::string error;
  };
  // Some cases break two rules at once and so fix which check runs first. A provider on
  // mcp.example.com is refused for its host, yet the same request with an authorization header or
  // a token reports the conflict, so conflicts are checked before the host. A blank header value
  // is reported with the name as given, spaces included: " X-Key " is not trimmed in the message.
  // For npx a command does not stand in for the missing package, nor does a package stand in for a
  // missing command.
  const Case cases[] = {
      {"blank url", http("  "), "INVALID_MCP_URL: relative URL without a base"},
      {"no scheme", http("mcp.example.com/mcp"), "INVALID_MCP_URL: relative URL without a base"},
      {"token and provider", with_headers({}, "t0ken", true),
       "MCP_AUTH_CONFLICT: use bearer_token or credential_provider, not both"},
      {"blank header name", with_headers({{"  ", "v"}}), "MCP_HEADER_NAME_REQUIRED"},
      {"blank header value", with_headers({{" X-Key ", "  "}}), "MCP_HEADER_VALUE_REQUIRED:  X-Key "},
      {"reserved header", with_headers({{"Content-Type", "text/plain"}}), "MCP_HEADER_RESERVED: Content-Type"},
      {"reserved session header", with_headers({{"Mcp-Session-Id", "1"}}), "MCP_HEADER_RESERVED: Mcp-Session-Id"},
      {"authorization with token", with_headers({{"Authorization", "Bearer x"}}, "t0ken"),
       "MCP_AUTH_CONFLICT: use one of bearer_token, credential_provider, or Authorization header"},
      {"authorization with provider", with_headers({{"authorization", "Bearer x"}}, std::nullopt, true),
       "MCP_AUTH_CONFLICT: use one of bearer_token, credential_provider, or Authorization header"},
      {"provider for a host that is not Quillop's", with_headers({}, std::nullopt, true),
       "MCP_CREDENTIAL_PROVIDER_HOST_UNTRUSTED: 'mcp.example.com' is not a Quillop service host"},
      {"bad header name", with_headers({{"X Key", "v"}}), "INVALID_MCP_HEADER_NAME 'X Key': invalid HTTP header name"},
      {"line feed in value", with_headers({{"X-Key", "a\nb"}}),
       "INVALID_MCP_HEADER_VALUE 'X-Key': failed to parse header value"},
      {"npx without package", McpStdioInstall{.launcher = McpStdioLauncher::npx, .command = "node"},
       "MCP_NPX_PACKAGE_REQUIRED"},
      {"command without command", McpStdioInstall{.launcher = McpStdioLauncher::command, .package = "pkg"},
       "MCP_COMMAND_REQUIRED"},
      {"blank env name",
       McpStdioInstall{.launcher = McpStdioLauncher::command, .command = "srv", .env = {{" ", "v"}}},
       "MCP_ENV_KEY_REQUIRED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // An expected equals std::unexpected only when it holds an error and the texts match in full,
    // so a transport that is wrongly accepted fails here too.
    EXPECT_EQ(normalize_install_transport(c.transport), std::unexpected(c.error));
  }
}

TEST(McpInstallTransport, HttpIsStoredTrimmedWithLowerCaseHeaderNames) {
  test::TempHome home;
  // The region and its trusted domain must both be set before normalizing. mcp.example.com lies
  // under example.com, so the provider is accepted here, while the refusal table above gets the
  // untrusted host error for the same address.
  infra::set_current_env(infra::AuthEnv::us);
  home.set_env("OSTREL_REGION_US_TRUSTED_DOMAIN_QUILLOP", "example.com");
  // Padding surrounds the URL, a header name and its value, which are stored trimmed. The tab
  // inside "a\tb" is part of the value and survives, unlike the line feed refused above.
  McpStreamableHttpInstall request{.url = "  https://mcp.example.com/mcp  ",
                                   .bearer_token = "  ",
                                   .headers = {{" X-Api-Key ", " abc "}, {"X-Tabbed", "a\tb"}},
                                   .credential_provider = McpHttpCredentialProvider::quillop_access_key};
  auto stored = normalize_install_transport(request);
  ASSERT_TRUE(stored) << stored.error();
  const auto& out = std::get<runtime::McpStreamableHttpTransport>(stored->config);
  EXPECT_EQ(out.url, "https://mcp.example.com/mcp");
  EXPECT_EQ(out.bearer_token, std::nullopt);  // blank counts as absent, so no conflict
  EXPECT_EQ(out.credential_provider, "quillop_access_key");
  EXPECT_EQ(out.headers, (std::map<std::string, std::string>{{"x-api-key", "abc"}, {"x-tabbed", "a\tb"}}));

  // An Authorization header is allowed when neither a token nor a provider competes with it. Its
  // name is stored in lower case, so at("authorization") finds it, and its value keeps its
  // capitals. Plain http to a loopback address also passes.
  auto plain = normalize_install_transport(McpStreamableHttpInstall{
      .url = "http://127.0.0.1:9/mcp", .headers = {{"Authorization", "Bearer x"}}});
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(std::get<runtime::McpStreamableHttpTransport>(plain->config).headers.at("authorization"), "Bearer x");
}

TEST(McpInstallTransport, StdioRunsNpxPackagesAndKeepsEnvironmentValuesAsGiven) {
  // The arguments become "-y", the trimmed package, then the caller's own: "--port" stays, " " is
  // dropped and " 8080 " turns into "8080". The given command is replaced by "npx". An environment
  // name is trimmed but its value is not, since spaces there may matter to the child, and a blank
  // cwd counts as absent.
  auto npx = normalize_install_transport(McpStdioInstall{.launcher = McpStdioLauncher::npx,
                                                         .package = " some-mcp-server ",
                                                         .command = "ignored",
                                                         .args = {"--port", " ", " 8080 "},
                                                         .cwd = "  ",
                                                         .env = {{" LOG_LEVEL ", " debug "}}});
  ASSERT_TRUE(npx) << npx.error();
  EXPECT_EQ(npx->launcher, McpStdioLauncher::npx);
  const auto& child = std::get<runtime::McpStdioTransport>(npx->config);
  EXPECT_EQ(child.command, "npx");
  EXPECT_EQ(child.args, (std::vector<std::string>{"-y", "some-mcp-server", "--port", "8080"}));
  EXPECT_EQ(child.env, (std::map<std::string, std::string>{{"LOG_LEVEL", " debug "}}));
  EXPECT_EQ(child.cwd, std::nullopt);

  // The command launcher runs the trimmed command and accepts the request although a package is
  // also filled in.
  auto command = normalize_install_transport(
      McpStdioInstall{.launcher = McpStdioLauncher::command, .package = "ignored", .command = " /opt/srv ", .cwd = " /tmp "});
  ASSERT_TRUE(command) << command.error();
  EXPECT_EQ(command->launcher, McpStdioLauncher::command);
  EXPECT_EQ(std::get<runtime::McpStdioTransport>(command->config).command, "/opt/srv");
  EXPECT_EQ(std::get<runtime::McpStdioTransport>(command->config).cwd, "/tmp");
}

}  // namespace
}  // namespace ostrel::mcp
