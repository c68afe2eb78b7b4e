// The runtime prompt snapshot in a real chat turn: the user's skills, a
// mounted folder's working rules, the global rules and the one usable MCP
// server reach the system prompt the model gets, and an edit of the rules
// shows on the next turn.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "capability/prompt_tool_mentions.hpp"
#include "chat/tool_calls/builtin_tool_handlers.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "memory/global_rules.hpp"
#include "mcp/mcp_servers/mcp_server_store.hpp"
#include "runtime/folder_mounts.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// Complete chat turns are run against scripted model answers, and the system prompt is then read
// out of the recorded request. Skills, folder rules, global rules and the MCP server state are put
// in place before the turn, since the prompt is built while it runs. The first test changes the
// rules between two turns and expects the new text in the second prompt. The other takes one tool
// away and checks that the prompt never sends the model to a tool it was not offered.
mcp::McpToolSnapshot tool(const std::string& server, const std::string& name, Json schema) {
  return {.name = name, .alias = "mcp_" + server + "__" + name, .description = name, .input_schema = std::move(schema)};
}

mcp::McpServerEntry entry(const std::string& name, bool enabled, std::optional<std::string> last_error,
                          std::vector<mcp::McpToolSnapshot> tools) {
  return {.name = name,
          .enabled = enabled,
          .transport = {.config = runtime::McpStreamableHttpTransport{.url = "http://127.0.0.1:9/" + name}},
          .tool_snapshots = std::move(tools),
          .last_error = std::move(last_error)};
}

class RuntimePromptTurn : public test_support::TurnTest {
 protected:
  std::string system_prompt_of(std::size_t request) {
    // The system prompt is the first message of the request. Both at() and the JSON parser throw
    // on a missing or malformed request, which fails the test at once.
    return Json::parse(model_requests().at(request).body)["messages"][0]["content"].get<std::string>();
  }
};

TEST_F(RuntimePromptTurn, SkillsRulesAndTheUsableServerReachThePromptAndEditsShowNextTurn) {
  const fs::path skills = home.user_data_root() / "skills";
  test::write_text(skills / "alpha" / "SKILL.md", "---\nname: alpha\nalias: Alpha\ndescription: Drafts letters\n---\n");
  // There is no front matter here, so the description of beta can only come from the manifest
  // written next.
  test::write_text(skills / "beta" / "SKILL.md", "# Beta\n");
  test::write_text(skills / "beta" / "skill.manifest.json", R"({"description": "Sorts tables"})");
  // A folder is the skill's name whatever its front matter says.
  test::write_text(skills / "delta" / "SKILL.md", "---\nname: gamma\ndescription: Front matter text\n---\n");
  // The shortlist comes with the skills tool.
  tool_handlers->add({"skills", "Loads skills", Json{{"type", "object"}}},
                     [](const ToolCallContext&) -> std::expected<Json, std::string> { return Json::object(); });

  const fs::path folder = home.path() / "project";
  // The HTML comment carries a word found nowhere else, so a search of the whole prompt proves
  // that it was removed.
  test::write_text(folder / "OSTREL.md", "<!-- hidden-note-xq -->\nCite the source file.\n");
  // The callback returns the complete new list of mounts. It ignores the current one, so the
  // session ends up with this single folder.
  ASSERT_TRUE(runtime::apply_session_folder_mounts_change(*manager.sessions, "s1", [&](const auto&) {
    return std::vector<runtime::SessionFolderMount>{{.mount_id = "m1", .label = "Project", .root_path = folder.string()}};
  }));
  ASSERT_TRUE(memory::save_global_rules_with_language("## Style\nLead with the answer.", std::nullopt));

  const Json no_props = {{"type", "object"}, {"properties", Json::object()}};
  // The two schemas lead to different roles in the prompt: "list", which takes nothing, is counted
  // as discovery, and "run_tool", which takes a tool_name, as execute. Together they make the hub
  // broker-like.
  const Json runs = {{"type", "object"}, {"properties", {{"tool_name", {{"type", "string"}}}}}};
  mcp::McpServersStateStore store;
  store.servers["hub"] = entry("hub", true, std::nullopt, {tool("hub", "list", no_props), tool("hub", "run_tool", runs)});
  store.servers["off"] = entry("off", false, std::nullopt, {tool("off", "list", no_props)});
  // The error is present but empty, which is enough to keep this server out. The server before it
  // is left out for being disabled, the one after it for having no tools.
  store.servers["broken"] = entry("broken", true, "", {tool("broken", "list", no_props)});
  store.servers["empty"] = entry("empty", true, std::nullopt, {});
  // The servers reach the turn through this state file, so it has to be written before run is
  // called.
  ASSERT_TRUE(mcp::write_state_store_to_path_unlocked(home.user_data_root() / "mcp" / ".state" / "servers.json", store));

  // The answer is queued before the run, as the turn takes it when it asks the model. The first
  // turn needs just this one.
  answer("Done.");
  auto first = run(request_saying("write a letter"));
  ASSERT_TRUE(first) << first.error();
  const std::string prompt = system_prompt_of(0);
  EXPECT_NE(prompt.find("alpha (alias: Alpha): Drafts letters; beta: Sorts tables; delta: No description available"),
            std::string::npos)
      << prompt;
  // "gamma" is the name in delta's front matter. It must not show up anywhere, and the description
  // beside it is dropped as well, which is why delta has none.
  EXPECT_EQ(prompt.find("gamma"), std::string::npos);
  EXPECT_NE(prompt.find("## GLOBAL OSTREL RULES"), std::string::npos);
  EXPECT_NE(prompt.find("## Style\nLead with the answer."), std::string::npos);
  EXPECT_NE(prompt.find("### Project [@folder:m1]\nCite the source file."), std::string::npos) << prompt;
  EXPECT_EQ(prompt.find("hidden-note-xq"), std::string::npos) << "comments never reach the model";
  EXPECT_NE(prompt.find("- hub [active; transport=streamable_http; tools=2] (broker-like); roles=discovery=1, "
                        "execute=1: streamable_http transport"),
            std::string::npos)
      << prompt;
  EXPECT_NE(prompt.find("- For broker-like servers, use discovery/search -> inspect/schema -> execute."),
            std::string::npos);
  EXPECT_NE(prompt.find("Active MCP server count: 1"), std::string::npos);
  for (const char* left_out : {"- off [", "- broken [", "- empty ["})
    EXPECT_EQ(prompt.find(left_out), std::string::npos) << left_out;

  // Both rule sources change between the turns and nothing is told to reload, so the second prompt
  // is right only if the turn reads them afresh.
  ASSERT_TRUE(memory::save_global_rules_with_language("## Style\nAnswer in one line.", std::nullopt));
  test::write_text(folder / "OSTREL.md", "Name the changed files.\n");
  answer("not json");  // the mission router asks the model first
  // The router takes the first queued answer and cannot use it as JSON. The turn still goes on,
  // and this second answer is the reply to the user.
  answer("Done again.");
  auto second = run(request_saying("and another"), "r2");
  ASSERT_TRUE(second) << second.error();
  // The router's request was recorded ahead of the real one, so the prompt of this turn is found
  // in the last request.
  const std::string next = system_prompt_of(model_requests().size() - 1);
  EXPECT_NE(next.find("## Style\nAnswer in one line."), std::string::npos) << next;
  // Finding the new rule is not enough, since the old text could still stand beside it.
  EXPECT_EQ(next.find("Lead with the answer."), std::string::npos);
  EXPECT_NE(next.find("### Project [@folder:m1]\nName the changed files."), std::string::npos);
}

// The prompt sends the model only to tools the request offers: with every
// built-in tool but python registered, python goes unnamed; the skills tool
// is offered, and its shortlist and rules come with it.
TEST_F(RuntimePromptTurn, ThePromptNamesNoToolTheTurnDoesNotOffer) {
  // The full set is built first and then copied over without python, so a built-in tool added
  // later is covered by this test without a change here.
  const ToolHandlers all = builtin_tool_handlers(std::make_shared<tools::ExecRuntimeState>());
  ToolHandlers without_python;
  // Each name comes from the definitions of the same set, so find has a handler to return and its
  // result can be dereferenced.
  for (const auto& definition : all.definitions())
    if (definition.name != "python") without_python.add(definition, *all.find(definition.name));
  *tool_handlers = std::move(without_python);
  test::write_text(home.user_data_root() / "skills" / "alpha" / "SKILL.md", "---\ndescription: Drafts letters\n---\n");
  answer("Done.");
  ASSERT_TRUE(run(request_saying("hello")));
  const Json body = Json::parse(model_requests().at(0).body);
  std::vector<std::string> offered;
  for (const Json& tool : body["tools"]) offered.push_back(tool["function"]["name"].get<std::string>());
  // These are the tools the prompt texts may name but this request does not offer. The list is
  // taken from the recorded request, so it reflects what the model was really given.
  std::vector<std::string> absent;
  for (std::string_view builtin : capability::prompt_named_builtin_tools)
    if (std::ranges::find(offered, builtin) == offered.end()) absent.emplace_back(builtin);
  // An empty list would let the line check below pass without testing anything. The next two
  // checks make sure that skills was offered and that python is the kind of tool being looked for.
  ASSERT_FALSE(absent.empty());
  ASSERT_EQ(std::ranges::find(absent, "skills"), absent.end());
  ASSERT_NE(std::ranges::find(absent, "python"), absent.end());
  const std::string prompt = system_prompt_of(0);
  std::size_t start = 0;
  // The condition finds the next line break and stores it in end, and the step moves start just
  // past it. Going line by line lets a failure print the one sentence that names a missing tool.
  for (std::size_t end; (end = prompt.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = prompt.substr(start, end - start);
    EXPECT_FALSE(capability::names_any_tool(line, absent)) << line;
  }
  // The search for absent tools would also pass on a prompt stripped of all its rules, so these
  // checks require the parts for the offered tools to be there.
  EXPECT_NE(prompt.find("enabled_skill_shortlist: alpha: Drafts letters"), std::string::npos) << prompt;
  EXPECT_NE(prompt.find("Skill workflow priority:"), std::string::npos);
  EXPECT_NE(prompt.find("Local files and rules:"), std::string::npos);
  EXPECT_NE(prompt.find("- Call `user` mode=`get` first."), std::string::npos) << "offered tools keep their rules";
}

}  // namespace
}  // namespace ostrel::chat
