// One rule hides a secret everywhere the reviewer model or an approval card
// is given it: the exec card's arguments, its command preview, summary and
// question, the review request built from that card, and a stdio MCP
// server's card. An option's name stays visible; only its value is hidden.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infra/text/json.hpp"
#include "mcp/mcp_install/mcp_approval_proposals.hpp"
#include "tools/exec/policy/exec_run_approval.hpp"
#include "tools/local_action_review/auto_review.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;
using Args = std::vector<std::string>;

TEST(SecretRedactionSurfaces, EveryCardAndReviewTextHidesTheValueAndKeepsTheOptionName) {
  struct Case {
    Args args;
    Args shown;              // the card's arguments
    std::string secret;      // never in any text
  };
  const std::string r = "[redacted]";
  for (const auto& c : std::vector<Case>{
           {{"-u", "user:pw", "https://x"}, {"-u", r, "https://x"}, "user:pw"},
           {{"--api-key", "sk-live-123", "serve"}, {"--api-key", r, "serve"}, "sk-live-123"},
           {{"--token=abc123", "serve"}, {"--token=" + r, "serve"}, "abc123"},
           {{"-H", "Authorization: Bearer tok-9", "https://x"}, {"-H", r, "https://x"}, "tok-9"},
           {{"--PASSWORD", "hunter2"}, {"--PASSWORD", r}, "hunter2"},
           {{"--port", "80", "serve"}, {"--port", "80", "serve"}, "<none>"},
       }) {
    const auto label = testing::PrintToString(c.args);
    ExecRunApprovalInput input{.command = "curl", .args = c.args, .cwd_path = "/w", .cwd_root = "/w"};
    const auto card = build_exec_run_approval_with_resolution(input, "@session", 30);
    EXPECT_EQ(card.proposal["args"], Json(c.shown)) << label;
    const auto review = build_tool_review_request("exec", card.question, card.proposal, std::nullopt);
    const auto mcp_card = mcp::build_mcp_install_approval(
        {"srv", mcp::McpStdioInstall{.launcher = mcp::McpStdioLauncher::command, .command = "srv", .args = c.args}});
    EXPECT_EQ(mcp_card.proposal["transport_details"]["args"], Json(c.shown)) << label;
    for (const std::string& text : {card.question, card.proposal.dump(), review.user_prompt, mcp_card.proposal.dump()})
      EXPECT_EQ(text.find(c.secret), std::string::npos) << label << ": " << text;
    // The option names stay in the preview the person and the reviewer read.
    EXPECT_NE(card.proposal["command_preview"].get<std::string>().find(c.args.front().substr(0, 3)), std::string::npos)
        << label;
  }
}

}  // namespace
}  // namespace ostrel::tools
