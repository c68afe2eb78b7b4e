// What the user sees before an MCP server change: the install card for each
// transport (a stdio server's arguments shown with their secrets hidden) and
// the lifecycle cards by action.
#include "mcp/mcp_install/mcp_approval_proposals.hpp"

#include <gtest/gtest.h>

#include "mcp/mcp_install/mcp_install_redaction.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

// Install requests and lifecycle actions are turned into the question and JSON proposal put to the
// user, and the texts are compared exactly. Install cases also search the whole proposal for the
// secrets that went in. The last test turns to the redaction helpers themselves, with arguments as
// a caller sends them and a bare URL.
TEST(McpInstallApproval, EachTransportsQuestionAndProposal) {
  struct Case {
    std::string name;
    McpInstallRequest request;
    std::string summary;
    Json details;
  };
  const std::vector<Case> cases = {
      {"HTTP with a query, a fragment, credentials and two headers",
       {"docs", McpStreamableHttpInstall{.url = "https://u:p@Mcp.Example.com/v1?key=1#frag",
                                         .headers = {{"X-b", "secret-b"}, {"X-A", "secret-a"}}}},
       "Register streamable HTTP MCP server 'docs' at https://mcp.example.com/v1",
       Json{{"authentication", {{"credential_provider", nullptr}, {"has_bearer_token", false}, {"header_names", {"X-A", "X-b"}}}},
            {"transport", "streamable_http"},
            {"url", "https://mcp.example.com/v1"}}},
      {"npx without a package and no environment",
       {"fs", McpStdioInstall{.launcher = McpStdioLauncher::npx}},
       "Install MCP server 'fs' via npx package 'unknown'",
       Json{{"args", Json::array()}, {"args_count", 0}, {"env", {{"configured", false}, {"keys", Json::array()}}},
            {"launcher", "npx"}, {"package", "unknown"}, {"transport", "stdio"}}},
      {"a command with a header in a shell text",
       {"sh", McpStdioInstall{.launcher = McpStdioLauncher::command,
                              .command = "bash",
                              .args = {"-c", "curl -H 'Authorization: Bearer x' https://h"},
                              .env = {{"TOKEN", "t"}}}},
       "Install MCP server 'sh' via command 'bash'",
       Json{{"args", {"-c", "[redacted]"}}, {"args_count", 2}, {"command", "bash"},
            {"env", {{"configured", true}, {"keys", {"TOKEN"}}}}, {"launcher", "command"}, {"transport", "stdio"}}},
      {"a command with a key option",
       {"srv", McpStdioInstall{.launcher = McpStdioLauncher::command, .command = "srv", .args = {"--api-key", "sk-live", "serve"}}},
       "Install MCP server 'srv' via command 'srv'",
       Json{{"args", {"--api-key", "[redacted]", "serve"}}, {"args_count", 3}, {"command", "srv"},
            {"env", {{"configured", false}, {"keys", Json::array()}}}, {"launcher", "command"}, {"transport", "stdio"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto approval = build_mcp_install_approval(c.request);
    EXPECT_EQ(approval.question, "Allow Ostrel to install MCP server '" + c.request.name + "'?");
    EXPECT_EQ(approval.proposal["summary"], c.summary);
    EXPECT_EQ(approval.proposal["transport_details"], c.details);
    EXPECT_EQ(approval.proposal["action"], "install");
    // Searching the dumped text covers every member of the proposal, including those not compared
    // above, so a secret copied to a new place would be caught.
    const std::string text = approval.proposal.dump();
    for (const char* secret : {"secret-a", "secret-b", "sk-live", "Bearer x", "key=1", "u:p"}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
  }
}

// Action names match by exact case: "Enable" is treated like the unknown "rename" and gets the
// wording "mutate" and a medium risk. Refresh without a server has a text of its own about all
// installed servers, while enable without one names 'unknown'.
TEST(McpLifecycleApproval, TheTextsByActionComparedExactly) {
  struct Case {
    std::string action;
    std::optional<std::string> server;
    std::string question;
    std::string risk;
  };
  for (const auto& c : std::vector<Case>{
           {"enable", "fs", "Allow Ostrel to enable MCP server 'fs'?", "low"},
           {"disable", "fs", "Allow Ostrel to disable MCP server 'fs'?", "low"},
           {"delete", "fs", "Allow Ostrel to delete MCP server 'fs'?", "medium"},
           {"refresh", "fs", "Allow Ostrel to refresh MCP server 'fs' tool snapshot?", "medium"},
           {"refresh", std::nullopt, "Allow Ostrel to refresh installed MCP server tool snapshots?", "medium"},
           {"rename", "fs", "Allow Ostrel to mutate MCP server 'fs'?", "medium"},
           {"Enable", "fs", "Allow Ostrel to mutate MCP server 'fs'?", "medium"},
           {"enable", std::nullopt, "Allow Ostrel to enable MCP server 'unknown'?", "low"},
       }) {
    auto approval = build_mcp_lifecycle_approval(c.action, c.server);
    EXPECT_EQ(approval.question, c.question) << c.action;
    EXPECT_EQ(approval.proposal["risk_level"], c.risk) << c.action;
    // The action is passed on as given, even when the question falls back to "mutate".
    EXPECT_EQ(approval.proposal["action"], c.action);
    // A missing server is null in the proposal, although the question may call it 'unknown'.
    EXPECT_EQ(approval.proposal["server"], c.server ? Json(*c.server) : Json(nullptr));
  }
}

TEST(McpInstallRedaction, ArgumentsLoseTheirSecretsAndOddShapesStayAsTheyAre) {
  struct Case {
    Json arguments;
    Json expected;
  };
  // Redaction applies to the install action; the last row holds the same --token pair under
  // "enable" and comes back unchanged. Within an args list only the string elements are examined,
  // so the number and the nested object pass through while "password=y" is replaced. Args, headers
  // or env of another shape than expected are returned as they came.
  for (const auto& c : std::vector<Case>{
           {Json{{"action", "install"}, {"args", {"--token", "abc", "--port", "80"}}},
            Json{{"action", "install"}, {"args", {"--token", "[redacted]", "--port", "80"}}}},
           {Json{{"action", "install"}, {"args", Json::array({1, Json{{"k", "password=x"}}, "password=y"})}},
            Json{{"action", "install"}, {"args", Json::array({1, Json{{"k", "password=x"}}, "[redacted]"})}}},
           {Json{{"action", "install"}, {"args", "--token abc"}}, Json{{"action", "install"}, {"args", "--token abc"}}},
           {Json{{"action", "install"}, {"headers", "X: y"}, {"env", Json::array({"A=1"})}},
            Json{{"action", "install"}, {"headers", "X: y"}, {"env", Json::array({"A=1"})}}},
           {Json{{"action", "enable"}, {"args", {"--token", "abc"}}}, Json{{"action", "enable"}, {"args", {"--token", "abc"}}}},
       }) {
    EXPECT_EQ(redact_mcp_install_payload(c.arguments), c.expected) << c.arguments.dump();
  }
  // A URL without a path is given "/", besides losing its credentials and having its host lowered.
  EXPECT_EQ(summarize_mcp_url("https://u:p@Host.Example"), "https://host.example/");
}

}  // namespace
}  // namespace ostrel::mcp
