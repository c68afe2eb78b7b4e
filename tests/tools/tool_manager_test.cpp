// The merged tool list of a turn, built from a small tree of tool folders: which
// source wins a key, what a broken folder leaves in place, the byte-order sort
// and the two log lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "infra/log/log_test_support.hpp"
#include "support/text_files.hpp"
#include "tools/tool_manager.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;

// Gives the three fields a tool file needs. Both texts go in unquoted, so they must be plain YAML
// that reads as a string; a name such as 42 or true would be refused.
std::string tool_md(const std::string& name, const std::string& description) {
  return "---\nname: " + name + "\ndescription: " + description + "\ninput_schema: {type: object}\n---\n";
}

class ToolManagerTest : public test::LogTest {
 protected:
  // The base set-up runs first. The resource variable has to be set before a test builds its
  // manager, because the bundled folder is found through it.
  void SetUp() override {
    LogTest::SetUp();
    set_log_env("OSTREL_LOG_PROFILE", "debug");
    home.set_env("OSTREL_RESOURCE_DIR", resources().string());
  }

  fs::path resources() const { return home.path() / "resources"; }
  fs::path bundled_tools() const { return resources() / "tools"; }
  fs::path user_tools() const { return home.data_home() / "com.ostrel.desktop" / "tools"; }

  // Keeps the [tool] lines in log order, so messages from other parts of the program cannot upset
  // the exact comparisons.
  std::vector<std::string> tool_lines() const {
    std::vector<std::string> lines;
    for (const auto& text : texts(app_log()))
      if (text.starts_with("[tool] ")) lines.push_back(text);
    return lines;
  }
};

// Built-in tools as the chat side hands them in: fourteen, in a fixed order.
std::vector<llm::ToolDefinition> builtin_tools() {
  std::vector<llm::ToolDefinition> tools;
  for (const char* name : {"web_fetch", "files", "office", "skills", "mcp", "python", "runtime", "exec", "ask",
                           "scheduler", "user", "images", "stat", "report"})
    tools.push_back({name, std::string("built-in ") + name, infra::Json{{"type", "object"}}});
  // Index 8 is ask. This index, and the 13 used for report further down, depend on the order of
  // the names above and must move with it.
  tools[8].description = "Ask user a clarifying question";
  return tools;
}

std::vector<std::string> names_of(const std::vector<llm::ToolDefinition>& tools) {
  std::vector<std::string> names;
  for (const auto& tool : tools) names.push_back(tool.name);
  return names;
}

// A missing name gives a marker text, so the test fails with a readable mismatch instead of
// reading past the end. Where two tools share a name, only the first is seen.
std::string description_of(const std::vector<llm::ToolDefinition>& tools, const std::string& name) {
  auto found = std::ranges::find(tools, name, &llm::ToolDefinition::name);
  return found == tools.end() ? "<absent>" : found->description;
}

TEST_F(ToolManagerTest, LaterSourcesReplaceEarlierKeysAndBrokenFoldersLeaveThemInPlace) {
  // Bundled: replaces the built-in files tool, and two keys the user also has.
  test::write_text(bundled_tools() / "files" / "TOOL.md", tool_md("files", "bundled files"));
  test::write_text(bundled_tools() / "shared" / "TOOL.md", tool_md("shared", "bundled shared"));
  test::write_text(bundled_tools() / "kept" / "TOOL.md", tool_md("kept", "bundled kept"));
  // Neither a loose file nor a folder without TOOL.md adds a tool, so both are absent from the
  // expected names and from the log line.
  test::write_text(bundled_tools() / "loose.md", tool_md("loose", "a plain file is no tool"));
  fs::create_directories(bundled_tools() / "no-tool-file");
  // User: wins over bundled when it parses; a broken folder keeps what was there.
  test::write_text(user_tools() / "shared" / "TOOL.md", tool_md("shared", "user shared"));
  test::write_text(user_tools() / "kept" / "TOOL.md", "no front matter");
  // The description and schema are missing, so this file does not parse and the built-in report
  // stays.
  test::write_text(user_tools() / "report" / "TOOL.md", "---\nname: report\n---\n");
  // The key is the folder name, other, not the declared name. The file therefore does not replace
  // the built-in ask, and the list ends up with two tools of that name.
  test::write_text(user_tools() / "other" / "TOOL.md", tool_md("ask", "user ask"));
  // The capital Z is byte 0x5A, below every lower-case letter, so a plain byte comparison puts
  // Zeta first.
  test::write_text(user_tools() / "upper" / "TOOL.md", tool_md("Zeta", "upper case sorts first"));
  // The name starts with byte 0xC3, above all ASCII, so it sorts after web_fetch. The hex escape
  // ends at the t; a letter from a to f there would be read as part of it.
  test::write_text(user_tools() / "accent" / "TOOL.md", tool_md("\xC3\xA9tude", "non-ASCII sorts last"));
  test::write_text(user_tools() / "srv__lookup" / "TOOL.md", tool_md("srv__lookup", "user lookup"));
  test::write_text(home.path() / "elsewhere" / "linked" / "TOOL.md", tool_md("stats", "through a link"));
  // The link is made after the writes above, since its parent folder must already exist. The key
  // is the link's name, linked, while the tool is called stats.
  fs::create_directory_symlink(home.path() / "elsewhere" / "linked", user_tools() / "linked");
  // MCP: wins over every folder.
  auto manager = make_tool_manager(builtin_tools(), [] {
    return std::vector<llm::ToolDefinition>{{"srv__lookup", "mcp lookup", infra::Json{{"type", "object"}}}};
  });

  auto tools = get_tool_definitions(manager);

  // Fourteen built-ins plus seven new keys (kept, shared, srv__lookup, other, upper, accent and
  // linked) make 21. The bundled files tool replaces a key and so does not raise the count.
  EXPECT_EQ(names_of(tools), (std::vector<std::string>{"Zeta", "ask", "ask", "exec", "files", "images", "kept", "mcp",
                                                        "office", "python", "report", "runtime", "scheduler",
                                                        "shared", "skills", "srv__lookup", "stat", "stats", "user",
                                                        "web_fetch", "\xC3\xA9tude"}));
  EXPECT_EQ(description_of(tools, "files"), "bundled files");
  EXPECT_EQ(description_of(tools, "shared"), "user shared");
  EXPECT_EQ(description_of(tools, "kept"), "bundled kept");
  EXPECT_EQ(description_of(tools, "report"), builtin_tools()[13].description);
  EXPECT_EQ(description_of(tools, "srv__lookup"), "mcp lookup");
  // The two ask tools sit at positions 1 and 2, behind Zeta. Their descriptions are sorted before
  // the comparison, so the test does not fix which of the two equal names comes first.
  std::vector<std::string> ask_descriptions = {tools[1].description, tools[2].description};
  std::ranges::sort(ask_descriptions);
  EXPECT_EQ(ask_descriptions, (std::vector<std::string>{"Ask user a clarifying question", "user ask"}));

  // The log names keys, not tool names, and sorts by key: accent leads here although its tool is
  // last in the list above. The word in brackets is the source that won the key.
  EXPECT_EQ(tool_lines(),
            (std::vector<std::string>{
                "[tool] ToolManager initialized (user_dir_present=true, bundled_dir_present=true)",
                "[tool] Discovered 21 tools: [\"accent(user)\", \"ask(built-in)\", \"exec(built-in)\", "
                "\"files(bundled)\", \"images(built-in)\", \"kept(bundled)\", \"linked(user)\", \"mcp(built-in)\", "
                "\"office(built-in)\", \"other(user)\", \"python(built-in)\", \"report(built-in)\", "
                "\"runtime(built-in)\", \"scheduler(built-in)\", \"shared(user)\", \"skills(built-in)\", "
                "\"srv__lookup(mcp)\", \"stat(built-in)\", \"upper(user)\", \"user(built-in)\", "
                "\"web_fetch(built-in)\"]"}));
}

TEST_F(ToolManagerTest, WithoutFoldersOrServersTheListIsTheBuiltinsInByteOrder) {
  auto manager = make_tool_manager(builtin_tools(), {});
  EXPECT_EQ(manager.user_tools_dir, user_tools());
  // Nothing in this test writes to the user folder, so its presence shows that building the
  // manager creates it. The bundled path is set as well, though no bundled tool was written.
  EXPECT_TRUE(fs::is_directory(user_tools()));
  EXPECT_EQ(manager.resource_tools_dir, bundled_tools());

  EXPECT_EQ(names_of(get_tool_definitions(manager)),
            (std::vector<std::string>{"ask", "exec", "files", "images", "mcp", "office", "python", "report", "runtime",
                                      "scheduler", "skills", "stat", "user", "web_fetch"}));
}

TEST_F(ToolManagerTest, AUserToolsFolderThatCannotBeMadeIsLeftOutAndReported) {
  // A regular file at this path keeps the directory from being created. The manager is still
  // built, with no user folder set.
  test::write_text(user_tools(), "a file where the folder should be");
  test::write_text(bundled_tools() / "extra" / "TOOL.md", tool_md("extra", "bundled extra"));

  auto manager = make_tool_manager(builtin_tools(), {});
  EXPECT_FALSE(manager.user_tools_dir.has_value());
  auto tools = get_tool_definitions(manager);

  // Fourteen built-ins and the bundled extra: losing the user folder does not affect the other
  // sources.
  EXPECT_EQ(tools.size(), 15u);
  EXPECT_EQ(description_of(tools, "extra"), "bundled extra");
  // This is an ASSERT because calling front on an empty vector is undefined; the test has to stop
  // here if nothing was logged.
  ASSERT_FALSE(tool_lines().empty());
  EXPECT_EQ(tool_lines().front(), "[tool] ToolManager initialized (user_dir_present=false, bundled_dir_present=true)");
}

}  // namespace
}  // namespace ostrel::tools
