// The runtime prompt snapshot: skills with their aliases and descriptions
// from the manifest and the SKILL.md front matter, the usable MCP servers
// with their role summaries, the mounted folders' working rules, the runtime
// summary and the global rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chat/capability/capability_snapshot.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;

// The tests follow the prompt snapshot from its sources to its text. Skill front matter is parsed
// first, then merged with manifests into a skill list, MCP server records are condensed into role
// summaries and filtered, and folder rules, runtime state and global rules are gathered last.
// Where the whole builder runs, both the structured snapshot and the rendered system prompt are
// checked. The sources are real files in temporary folders, so they have to be written before the
// call that reads them.
mcp::McpToolSnapshot tool_with_role(const std::string& role) {
  mcp::McpToolSnapshot tool;
  tool.name = role + "_tool";
  tool.mcp_role = role;
  return tool;
}

mcp::McpServerInfo server(const std::string& name, const std::vector<std::string>& roles) {
  mcp::McpServerInfo info;
  info.name = name;
  for (const auto& role : roles) info.tools.push_back(tool_with_role(role));
  // The count is a field of its own and has to follow the tools. It is set after the loop, since
  // before it the count would be zero.
  info.tool_count = info.tools.size();
  // Servers start with an HTTP transport, and a test that needs another kind replaces it
  // afterwards. The address only fills the record, as these tests build their server data by hand.
  info.transport = runtime::McpStreamableHttpTransport{.url = "http://127.0.0.1:1/mcp"};
  return info;
}

TEST(PromptSkillMetadata, OnlyAClosedFrontMatterOfTheSkillWithinTheLimitCounts) {
  struct Case {
    std::string what;
    std::string text;
    // An accepted block without usable fields differs from no block at all: "---\n---\n" gives
    // metadata with both fields empty, while an unclosed block gives no metadata.
    bool has_metadata;
    std::optional<std::string> alias;
    std::optional<std::string> description;
  };
  // One filler line is 3 + 100 + 1 = 104 bytes.
  const std::string filler = "x: " + std::string(100, 'y') + "\n";
  // The four bytes of the opening line plus 630 fillers make 4 + 65,520 = 65,524 bytes. One more
  // filler would pass 65,532, the most that leaves room for a four-byte closing line.
  std::string near_limit = "---\n";
  while (near_limit.size() + filler.size() <= 65536 - 4) near_limit += filler;
  // With 65,628 bytes before its closing line, this block runs past the limit although it is
  // properly closed.
  std::string over_limit = near_limit + filler;
  // A name that is a string must match the skill, but a missing name or a number such as 7 does
  // not reject the block. Alias and description count only as strings with something besides
  // spaces in them: plain 12 is a number and is ignored, quoted "12" is kept.
  const std::vector<Case> cases{
      {"plain", "---\nname: skill\nalias: Sk\ndescription: Does things\n---\nbody\n", true, "Sk", "Does things"},
      {"no name", "---\nalias: Sk\n---\n", true, "Sk", std::nullopt},
      {"carriage returns", "---\r\nalias: Sk\r\n---\r\n", true, "Sk", std::nullopt},
      {"empty block", "---\n---\n", true, std::nullopt, std::nullopt},
      {"closing line at the very end", "---\nalias: Sk\n---", true, "Sk", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF---\nalias: Sk\n---\n", false, std::nullopt, std::nullopt},
      {"another first line", "# Skill\n---\nalias: Sk\n---\n", false, std::nullopt, std::nullopt},
      {"empty file", "", false, std::nullopt, std::nullopt},
      {"never closed", "---\nalias: Sk\n", false, std::nullopt, std::nullopt},
      {"closer with text after it", "---\nalias: Sk\n--- more\n", false, std::nullopt, std::nullopt},
      {"another skill's name", "---\nname: other\nalias: Sk\n---\n", false, std::nullopt, std::nullopt},
      {"not YAML", "---\nalias: [unclosed\n---\n", false, std::nullopt, std::nullopt},
      {"not UTF-8", "---\nalias: \xff\n---\n", false, std::nullopt, std::nullopt},
      {"non-string values", "---\nname: 7\nalias: 12\ndescription: [a, b]\n---\n", true, std::nullopt, std::nullopt},
      {"booleans, null, mappings", "---\nalias: true\ndescription: {a: 1}\n---\n", true, std::nullopt, std::nullopt},
      {"quoted and tagged strings", "---\nalias: \"12\"\ndescription: !!str 3.5\n---\n", true, "12", "3.5"},
      {"a tag of its own looks through to the value", "---\nalias: !mine 12\ndescription: !mine words\n---\n", true,
       std::nullopt, "words"},
      {"values of spaces", "---\nalias: '   '\ndescription: \"  \"\n---\n", true, std::nullopt, std::nullopt},
      {"trimmed values", "---\nalias: '  Sk  '\n---\n", true, "Sk", std::nullopt},
      {"over the limit", over_limit + "---\n", false, std::nullopt, std::nullopt},
  };
  // The closing line counts towards the limit too: exactly 65,536 bytes pass.
  std::string edge = near_limit;
  // The padding is 65,536 - 65,524 - 4 - 1 = 7 letters. The line break before the closing line and
  // the closing line itself bring the total to exactly 65,536 bytes.
  edge += std::string(65536 - edge.size() - 4 - 1, 'z') + "\n---\n";
  // This guards the arithmetic above: if the filler changes, the test stops here and does not go
  // on to check some other size.
  ASSERT_EQ(edge.size(), 65536u);
  test::TempHome home;
  const fs::path dir = home.path() / "skill";
  for (const auto& c : cases) {
    // Every case overwrites the same file, so each read must see the current content of the
    // folder.
    test::write_text(dir / "SKILL.md", c.text);
    auto metadata = read_prompt_skill_metadata(dir, "skill");
    ASSERT_EQ(metadata.has_value(), c.has_metadata) << c.what;
    // Rejected cases have no fields to compare, and reading through the empty optional would be
    // undefined.
    if (!metadata) continue;
    EXPECT_EQ(metadata->alias, c.alias) << c.what;
    EXPECT_EQ(metadata->description, c.description) << c.what;
  }
  test::write_text(dir / "SKILL.md", edge);
  EXPECT_TRUE(read_prompt_skill_metadata(dir, "skill")) << "65,536 bytes with the closing line";
  test::write_text(dir / "SKILL.md", "z" + edge);
  EXPECT_FALSE(read_prompt_skill_metadata(dir, "skill"));
}

TEST(PromptSkillEntries, AliasAndDescriptionComeByPrecedenceAndBadSkillsDropOut) {
  test::TempHome home;
  const fs::path system_root = home.path() / "system";
  const fs::path user_root = home.path() / "user";
  // An empty front text writes only a heading, so the skill exists without front matter. A
  // manifest is written only when one is given, which keeps "no manifest" apart from a blank or
  // broken one.
  auto skill = [&](const std::string& name, const std::string& front, std::optional<std::string> manifest) {
    test::write_text(user_root / name / "SKILL.md", front.empty() ? "# " + name + "\n" : "---\n" + front + "---\n");
    if (manifest) test::write_text(user_root / name / "skill.manifest.json", *manifest);
  };
  // The two fields have opposite precedence. The alias comes from the manifest, trimmed to
  // "Manifest", while the description comes from the front matter, "Front text".
  skill("both", "alias: Front\ndescription: Front text\n", R"({"alias": " Manifest ", "description": "Manifest text"})");
  // A manifest alias of spaces counts as absent, so "Front" takes its place. The description has
  // no front matter to yield to and comes trimmed from the manifest.
  skill("blank-manifest", "alias: Front\n", R"({"alias": "   ", "description": "  Manifest text  "})");
  skill("manifest-only", "", R"({"alias": "M", "description": "Manifest text"})");
  skill("nothing", "", std::nullopt);
  // The front matter is fine, but a manifest that does not parse takes the skill out of the list
  // altogether.
  skill("broken", "alias: Front\n", "{not json");
  // Named by its folder: the front matter of another name gives no metadata.
  skill("alpha", "name: gamma\ndescription: Front matter text\n", std::nullopt);
  test::write_text(system_root / "hidden" / "SKILL.md", "---\nname: hidden\n---\n");
  // The visibility is matched without regard to case or surrounding spaces, so " SYSTEM " still
  // keeps this skill out of the prompt.
  test::write_text(system_root / "hidden" / "skill.manifest.json", R"({"metadata": {"visibility": " SYSTEM "}})");
  skills::SkillManager manager(skills::SkillPaths{.system_skills_dir = system_root, .user_skills_root = user_root});

  runtime::SessionState session;
  // Only "both" can survive the filter: "broken" and "hidden" are left out of the skill list, and
  // "gone" has no folder.
  session.skills.loaded_skills = {"both", "broken", "gone", "hidden"};
  const std::optional<WorkspaceRuntimeStatus> no_runtime;
  const std::vector<llm::ToolDefinition> no_tools;
  const std::vector<llm::ToolDefinition> skills_tool{{.name = "skills"}};
  auto prepared = build_runtime_prompt_snapshot(
      {.skills = &manager, .session = session, .workspace_status = no_runtime, .tools = skills_tool,
       .local_date = "2026-12-19", .local_weekday = "Saturday"});
  struct Row {
    std::string name, alias, description, status;
  };
  std::vector<Row> rows;
  for (const auto& entry : prepared.snapshot.skills)
    rows.push_back({entry.name, entry.alias, entry.description, entry.status});
  // The rows are in name order, not in the order of creation: "alpha" was written after the other
  // user skills and still comes first.
  const std::vector<Row> expected{
      {"alpha", "", "No description available", "enabled"},
      {"blank-manifest", "Front", "Manifest text", "enabled"},
      {"both", "Manifest", "Front text", "enabled"},
      {"manifest-only", "M", "Manifest text", "enabled"},
      {"nothing", "", "No description available", "enabled"},
  };
  // The loop below indexes both lists with one counter, so unequal lengths must stop the test
  // first.
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, expected[i].name);
    EXPECT_EQ(rows[i].alias, expected[i].alias) << rows[i].name;
    EXPECT_EQ(rows[i].description, expected[i].description) << rows[i].name;
    EXPECT_EQ(rows[i].status, expected[i].status) << rows[i].name;
  }
  EXPECT_EQ(prepared.snapshot.loaded_skill_names, std::vector<std::string>{"both"});
  EXPECT_NE(prepared.full_system_prompt.find("both (alias: Manifest): Front text"), std::string::npos)
      << prepared.full_system_prompt;
  EXPECT_FALSE(prepared.minimal_system_prompt.empty());

  // Without a skill manager: no skills, no servers, the loaded names unfiltered.
  auto bare = build_runtime_prompt_snapshot({.session = session, .mcp_servers = {server("srv", {"discovery"})},
                                             .workspace_status = no_runtime, .tools = no_tools});
  // The server passed in has a tool, is enabled and carries no error, so its absence comes from
  // the missing skill manager.
  EXPECT_TRUE(bare.snapshot.skills.empty());
  EXPECT_TRUE(bare.snapshot.mcp_servers.empty());
  EXPECT_EQ(bare.snapshot.loaded_skill_names, (std::vector<std::string>{"both", "broken", "gone", "hidden"}));
}

TEST(PromptMcpServers, RolesAreSummarisedAndOnlyUsableServersAreKept) {
  struct Case {
    std::vector<std::string> roles;
    std::string summary;
    bool broker_like;
  };
  // The summary has a fixed role order and leaves out roles with no tools. The fourth case lists
  // inspect, execute, unknown, discovery and still reads discovery, inspect, execute, unknown. The
  // broker-like cases here are the ones with a discovery tool.
  const std::vector<Case> cases{
      {{"discovery", "discovery", "execute"}, "discovery=2, execute=1", true},
      {{"execute", "execute"}, "execute=2", false},
      {{"unknown", "unknown", "unknown"}, "unknown=3", false},
      {{"inspect", "execute", "unknown", "discovery"}, "discovery=1, inspect=1, execute=1, unknown=1", true},
      {{}, "", false},
  };
  for (const auto& c : cases) {
    auto entry = prompt_mcp_entry_from_server_info(server("srv", c.roles));
    EXPECT_EQ(entry.roles, c.summary);
    EXPECT_EQ(entry.broker_like, c.broker_like) << c.summary;
    EXPECT_EQ(entry.tool_count, c.roles.size());
  }
  auto http = prompt_mcp_entry_from_server_info(server("web", {"discovery"}));
  EXPECT_EQ(http.summary, "streamable_http transport");
  EXPECT_EQ(http.transport, "streamable_http");
  EXPECT_EQ(http.status, "active");
  auto npx = server("pkg", {"discovery"});
  npx.transport = runtime::McpStdioTransport{.command = "npx"};
  npx.launcher = "npx";
  // The summary names the launcher, while the transport field checked next stays the bare "stdio".
  EXPECT_EQ(prompt_mcp_entry_from_server_info(npx).summary, "stdio via npx");
  EXPECT_EQ(prompt_mcp_entry_from_server_info(npx).transport, "stdio");

  auto disabled = server("b-disabled", {"discovery"});
  disabled.enabled = false;
  auto failed = server("c-failed", {"discovery"});
  // An empty message still counts as a failure, because what matters is that an error is present,
  // not what it says.
  failed.last_error = "";
  test::TempHome home;
  // The test has no skills of its own, but without a manager the snapshot would list no servers
  // either.
  skills::SkillManager manager;
  runtime::SessionState session;
  const std::optional<WorkspaceRuntimeStatus> no_runtime;
  const std::vector<llm::ToolDefinition> no_tools;
  auto prepared = build_runtime_prompt_snapshot(
      {.skills = &manager,
       .session = session,
       .mcp_servers = {server("z-usable", {"execute"}), disabled, failed, server("d-empty", {}), server("a-usable", {"inspect"})},
       .workspace_status = no_runtime,
       .tools = no_tools});
  std::vector<std::string> names;
  for (const auto& entry : prepared.snapshot.mcp_servers) names.push_back(entry.name);
  // Of the five servers, the disabled one, the failed one and the one without tools drop out. The
  // other two come back sorted by name, though "z-usable" was passed first.
  EXPECT_EQ(names, (std::vector<std::string>{"a-usable", "z-usable"}));
  EXPECT_NE(prepared.full_system_prompt.find("Active MCP server count: 2"), std::string::npos);
}

TEST(PromptSnapshotParts, FoldersWithRulesTheRuntimeAndTheGlobalRules) {
  test::TempHome home;
  const fs::path ruled = home.path() / "ruled";
  const fs::path commented = home.path() / "commented";
  const fs::path unreadable = home.path() / "unreadable";
  test::write_text(ruled / "OSTREL.md", "# Folder\nUse metric units.\n");
  test::write_text(commented / "OSTREL.md", "<!-- nothing yet -->\n");
  // The byte ff cannot occur in UTF-8, so this file exists but cannot be read as text.
  test::write_text(unreadable / "OSTREL.md", "\xff\n");
  fs::create_directories(home.path() / "plain");
  test::write_text(home.user_data_root() / "OSTREL.md", "Prefer CSV.\n");

  runtime::SessionState session;
  // Two mounts lead to the same folder, one by its full path and one through "~", and each gets
  // its own entry. The other four yield none: a file with only a comment, one that is not UTF-8, a
  // folder without rules and a folder that does not exist.
  session.folder_mounts = {
      {.mount_id = "m2", .label = "Ruled", .root_path = ruled.string()},
      {.mount_id = "m1", .label = "Home rules", .root_path = "~/ruled"},
      {.mount_id = "m3", .label = "Commented", .root_path = commented.string()},
      {.mount_id = "m4", .label = "Unreadable", .root_path = unreadable.string()},
      {.mount_id = "m5", .label = "Plain", .root_path = (home.path() / "plain").string()},
      {.mount_id = "m6", .label = "Gone", .root_path = (home.path() / "gone").string()},
  };
  // A ready bootstrap and a broken workspace environment can be reported together, and the error
  // must come through as the runtime issue without clearing the ready flag.
  const std::optional<WorkspaceRuntimeStatus> status =
      WorkspaceRuntimeStatus{.bootstrap_ready = true, .workspace_env_error = "venv broken"};
  auto snapshot = build_prompt_capabilities_snapshot_from_parts(session, {}, status, {}, false);
  ASSERT_EQ(snapshot.working_contexts.size(), 2u);
  // m1 comes first although it was mounted second, so the order of the mounts is not what the
  // prompt shows.
  EXPECT_EQ(snapshot.working_contexts[0].handle, "@folder:m1");
  EXPECT_EQ(snapshot.working_contexts[0].label, "Home rules");
  EXPECT_EQ(snapshot.working_contexts[1].handle, "@folder:m2");
  EXPECT_EQ(snapshot.working_contexts[1].rules_summary, "# Folder\nUse metric units.");
  EXPECT_EQ(snapshot.runtime.managed_python_version_target, runtime::managed_python_version());
  EXPECT_EQ(snapshot.runtime.runtime_issue, "venv broken");
  EXPECT_TRUE(snapshot.runtime.bootstrap_ready);
  // Neither flag was set in the status above, so both must stay false even though the bootstrap is
  // ready.
  EXPECT_FALSE(snapshot.runtime.session_runtime_ready || snapshot.runtime.managed_python_installed);
  EXPECT_TRUE(snapshot.runtime.isolated_runtime_support);
  EXPECT_EQ(snapshot.global_rules_summary, "Prefer CSV.");
  EXPECT_FALSE(snapshot.remote_model_processing);
  EXPECT_TRUE(snapshot.capabilities_fresh && snapshot.runtime_mutations_approval_first);

  // The first snapshot already holds "Prefer CSV.". Replacing the file shows that the next call
  // reads it again and keeps no earlier text.
  test::write_text(home.user_data_root() / "OSTREL.md", "\xff");
  auto without = build_prompt_capabilities_snapshot_from_parts(session, {}, std::nullopt, {}, true);
  EXPECT_FALSE(without.global_rules_summary) << "an unreadable rules file leaves the rules out";
  // With no status at all there is neither an issue to report nor a ready bootstrap. The
  // expression is true if either one is set, so a single check covers both.
  EXPECT_FALSE(without.runtime.runtime_issue || without.runtime.bootstrap_ready);
}

}  // namespace
}  // namespace ostrel::chat
