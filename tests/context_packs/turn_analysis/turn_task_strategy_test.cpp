// Task routing: which setup hints the latest user message fires, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context_packs/turn_analysis/turn_task_strategy.hpp"

namespace ostrel::context_packs {
namespace {

using Strings = std::vector<std::string>;

// Gives the task router short conversations and compares the hints it fires, in order, with the
// repository URLs and local paths it picks out. The router looks for the latest message whose role
// is exactly "user", which is what user_input() builds. build_turn_task_routing_context returns
// nothing if there is none, and resolve_turn_task_strategy then has an empty list of signals;
// otherwise both report the same ones.
app::ChatMessageInput user_input(std::string text, std::vector<app::ChatAttachmentInput> attachments = {}) {
  return {"user", std::move(text), std::move(attachments)};
}

TEST(TaskRouting, TheLatestUserMessageFiresItsHintsInTheTablesOrder) {
  struct Case {
    const char* name;
    std::vector<app::ChatMessageInput> messages;
    Strings signals;
    // A case that leaves out the URLs or paths still checks them: it expects none to be found.
    Strings urls = {};
    Strings paths = {};
  };
  // A text that is one JSON object fires mcp_servers_json only when the key is at its top level,
  // so the key inside "config" does not. The text with two objects and prose is not one object,
  // and there the name counts in any case. Quotes, commas, semicolons and brackets around a path
  // or URL are cut off, while its own letter case is kept.
  const std::vector<Case> cases = {
      {"a pasted top-level configuration",
       {user_input(R"({"mcpServers": {"fs": {"command": "npx", "args": ["-y", "server"]}}})")},
       {"mcp_servers_json", "json_like_block", "mentions_mcp_token"}},
      {"the key one level deeper",
       {user_input(R"({"config": {"mcpServers": {}}})")},
       {"json_like_block", "mentions_mcp_token"}},
      {"two objects with prose between", {user_input(R"({"a": 1} and then {"b": 2})")}, {"json_like_block"}},
      {"two objects naming the key in prose",
       {user_input(R"({"a": 1} goes under MCPSERVERS with {"b": 2})")},
       {"mcp_servers_json", "json_like_block", "mentions_mcp_token"}},
      {"a quoted home-relative package with a trailing comma",
       {user_input("install '~/Downloads/pdf-tools.skill', please")},
       {"skill_package_path", "mentions_skill_token", "local_path_hint"},
       {},
       {"~/Downloads/pdf-tools.skill"}},
      {"an attachment with a capital ZIP extension",
       {user_input("here", {{.name = "pack", .path = "/tmp/Pack.ZIP"}})},
       {"skill_package_attachment"}},
      {"a zip name without a path", {user_input("here", {{.name = "pack.zip", .path = ""}})}, {}},
      {"a repository URL in parentheses",
       {user_input("see (https://GitHub.com/acme/tool) and https://example.com/x")},
       {"github_repo_url"},
       {"https://GitHub.com/acme/tool"}},
      {"local paths of each form",
       {user_input("C:\\Users\\me\\a.txt /Users/me/b file:///c \"/srv/Documents/d\";")},
       {"local_path_hint"},
       {},
       {"C:\\Users\\me\\a.txt", "/Users/me/b", "file:///c", "/srv/Documents/d"}},
      {"the latest user message counts",
       {user_input("my skills"), {"assistant", "the mcp server", {}}, user_input("thanks")},
       {}},
      {"skills and protocols named in either script",
       {user_input("技能 与 mcp服务")},
       {"mentions_skill_token", "mentions_mcp_token"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto context = build_turn_task_routing_context(c.messages);
    // Stops the case here if there is no context, since the next lines dereference it.
    ASSERT_TRUE(context);
    EXPECT_EQ(context->signals, c.signals);
    EXPECT_EQ(context->github_repo_urls, c.urls);
    EXPECT_EQ(context->local_path_hints, c.paths);
    EXPECT_EQ(resolve_turn_task_strategy(c.messages).structural_signals, c.signals);
    // Firing hints adds no confidence: it is exactly zero in all these cases.
    EXPECT_EQ(resolve_turn_task_strategy(c.messages).confidence, 0.0);
  }
}

TEST(TaskRouting, OnlyAssistantMessagesGiveNoContextAndAnEmptyStrategy) {
  // The role is compared with its case, so "User" is not a user message and neither entry counts.
  const std::vector<app::ChatMessageInput> messages = {{"assistant", "install the .skill file", {}}, {"User", "hi", {}}};
  EXPECT_FALSE(build_turn_task_routing_context(messages));
  EXPECT_TRUE(resolve_turn_task_strategy(messages).structural_signals.empty());
}

TEST(TaskRouting, SkillPackagesAreTheirExtensionInAnyCase) {
  for (const char* yes : {"a.zip", "/x/B.SKILL", "c.Zip"}) EXPECT_TRUE(attachment_looks_like_skill_package(yes)) << yes;
  // The extension must come last and follow a name: ".zip" has no name, "zip" has no dot,
  // "a.zip.txt" ends in something else and "a.skills" is longer than the extension.
  for (const char* no : {"", "zip", ".zip", "a.zip.txt", "a.skills"})
    EXPECT_FALSE(attachment_looks_like_skill_package(no)) << no;
}

}  // namespace
}  // namespace ostrel::context_packs
