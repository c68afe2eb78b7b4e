// The pieces of the system prompt built from snapshot data, the text
// utilities, the rule-group section and the cache split.
#include "capability/prompt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "capability/prompt_context_layers.hpp"
#include "capability/prompt_rule_groups.hpp"
#include "capability/prompt_sections.hpp"
#include "capability/prompt_tool_mentions.hpp"
#include "infra/text/shared_text.hpp"
#include "llm/system_prompt_cache_blocks.hpp"

namespace ostrel::capability {
namespace {

// Splits at line feeds and keeps what follows the last one, even when that is empty. "a\n" gives
// "a" and "", and an empty text gives one empty line. The line counts below rely on this: a line
// feed at the end adds one.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

bool contains(const std::string& text, std::string_view piece) { return text.find(piece) != std::string::npos; }

TEST(PromptText, TruncatesAndCompactsByCharacters) {
  struct Case {
    std::string_view text;
    std::size_t max;
    std::string truncated;
    std::string compacted;
  };
  // The limit counts characters, not bytes, and the three dots come on top of it: 3 keeps all nine
  // bytes of 日本語. A text exactly at the limit stays whole. For "  abcdef  " plain truncation
  // spends two of its three characters on blanks and gives "  a...", while compacting trims first
  // and gives "abc...".
  const Case cases[] = {
      {"abcdef", 3, "abc...", "abc..."},
      {"abc", 3, "abc", "abc"},
      {"two\nwords", 20, "two\nwords", "two words"},
      {"  padded\r\n  ", 20, "  padded\r\n  ", "padded"},
      {"a\r\nb", 20, "a\r\nb", "a\r b"},  // only line feeds become spaces
      {"日本語テキスト", 3, "日本語...", "日本語..."},
      {"  abcdef  ", 3, "  a...", "abc..."},  // compacting trims before it truncates
  };
  for (const Case& c : cases) {
    EXPECT_EQ(infra::truncate_chars(c.text, c.max), c.truncated) << c.text;
    EXPECT_EQ(compact_prompt_text(c.text, c.max), c.compacted) << c.text;
  }
}

TEST(PromptText, ShortlistsUpToTwentyFourEnabledSkills) {
  // Takes name and status first because most cases need only those two; the entry itself has them
  // in the order name, alias, description, status.
  auto skill = [](std::string name, std::string status, std::string alias = "", std::string description = "") {
    return PromptSkillEntry{std::move(name), std::move(alias), std::move(description), std::move(status)};
  };
  EXPECT_EQ(render_enabled_skill_shortlist({}), "none");
  // A status that is neither enabled nor active, such as "paused", counts as off. When nothing is
  // left the text is "none", not an empty string.
  EXPECT_EQ(render_enabled_skill_shortlist({skill("off", "disabled"), skill("odd", "paused")}), "none");
  // The status is compared without regard to case or outer blanks, and "active" counts as enabled.
  // A blank alias or description is left out together with its punctuation, so "a" stands alone
  // and "d" shows no alias.
  EXPECT_EQ(render_enabled_skill_shortlist({skill("a", " ACTIVE "), skill("b", "Enabled", "bee", " two\nlines "),
                                            skill("c", "disabled", "x", "y"), skill("d", "enabled", " ", "desc")}),
            "a; b (alias: bee): two lines; d: desc");

  // One more skill than the limit. The list ends plainly at s24, with no sign that anything was
  // cut.
  std::vector<PromptSkillEntry> many;
  for (int i = 1; i <= 25; ++i) many.push_back(skill("s" + std::to_string(i), "enabled"));
  const std::string shortlist = render_enabled_skill_shortlist(many);
  EXPECT_TRUE(shortlist.ends_with("; s24")) << shortlist;
  EXPECT_FALSE(contains(shortlist, "s25"));

  // Twelve skills are under the count limit, so here it is the length limit that cuts.
  std::vector<PromptSkillEntry> wordy;
  for (int i = 0; i < 12; ++i) wordy.push_back(skill("skill-" + std::to_string(i), "enabled", "", std::string(160, 'd')));
  const std::string long_list = render_enabled_skill_shortlist(wordy);
  EXPECT_TRUE(long_list.ends_with("...")) << long_list.size();
  // 1600 kept characters and three dots. All of the text is ASCII, so size() equals the number of
  // characters.
  EXPECT_EQ(long_list.size(), 1603u);
}

TEST(PromptText, LanguageDirective) {
  struct Case {
    std::optional<std::string_view> language;
    std::optional<std::string> first_line;
  };
  const std::string unavailable =
      "This system directive is authoritative for this turn. Configured chat language is unavailable; use English "
      "for assistant user-visible prose.";
  // No language at all gives no directive, but a blank one, "unknown" or "Mixed" gives the
  // directive that falls back to English. Blanks are ignored only for that test: " ja " is
  // accepted and appears in the sentence with its blanks.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {" Mixed ", unavailable},
      {"unknown", unavailable},
      {"  ", unavailable},
      {"zh-CN", "This system directive is authoritative for this turn. Configured chat language: zh-CN. All"},
      {" ja ", "This system directive is authoritative for this turn. Configured chat language:  ja . All"},
  };
  for (const Case& c : cases) {
    const ChatPromptSections sections = assemble_chat_prompt({}, PromptMode::full, c.language, "2026-03-14", "Saturday");
    if (!c.first_line) {
      EXPECT_FALSE(sections.language_directive);
      continue;
    }
    ASSERT_TRUE(sections.language_directive) << *c.language;
    const std::vector<std::string> lines = lines_of(*sections.language_directive);
    // Heading, language sentence, the rule on what to preserve, and the empty piece after the
    // final line feed. The check is fatal because the lines are indexed next.
    ASSERT_EQ(lines.size(), 4u) << *sections.language_directive;
    EXPECT_EQ(lines[0], "## LANGUAGE DIRECTIVE");
    EXPECT_TRUE(lines[1].starts_with(*c.first_line)) << lines[1];
    EXPECT_EQ(lines[2],
              "Preserve paths, flags, product names, code, and short quotes when needed; keep surrounding explanation "
              "in the configured chat language.");
    EXPECT_EQ(lines[3], "") << "the directive ends with a line feed";
  }
}

// With an empty list of tools not offered nothing is filtered, so these are the full sizes of both
// variants. Adding or removing a rule or a group changes the counts here.
TEST(PromptText, RuleGroupSection) {
  const std::string full = build_rule_group_section("## TOOL ROUTING & NON-OBVIOUS CONTRACTS", false, {});
  const std::string compact = build_rule_group_section("## TOOL ROUTING INVARIANTS", true, {});
  const std::vector<std::string> full_lines = lines_of(full);
  const std::vector<std::string> compact_lines = lines_of(compact);
  EXPECT_EQ(full_lines.size(), 90u);
  EXPECT_EQ(compact_lines.size(), 56u);
  EXPECT_EQ(full_lines.front(), "## TOOL ROUTING & NON-OBVIOUS CONTRACTS");
  EXPECT_EQ(compact_lines.front(), "## TOOL ROUTING INVARIANTS");
  EXPECT_FALSE(full.ends_with('\n'));
  EXPECT_FALSE(compact.ends_with('\n'));
  EXPECT_EQ(full_lines[1], "");
  EXPECT_EQ(full_lines[2], "Skill workflow priority:");
  // Counts the blank lines of the compact form, so a group that loses its separator is noticed
  // even if the total happens to stay the same.
  EXPECT_EQ(std::ranges::count(compact_lines, std::string("")), 8);
  EXPECT_EQ(compact_lines.back(), "- Never guess synthetic handles or hidden tool outputs.");
  EXPECT_EQ(full_lines.back(), "- Never guess synthetic handles such as `@tool:<id>:response`.");
}

TEST(PromptText, ALineNamesAToolInBackticksAloneOrWithAMember) {
  struct Case {
    std::string_view text;
    bool names;
  };
  const std::vector<std::string> tools{"python", "skills", "web_fetch"};
  // A match needs a backtick right before the tool's name and a closing backtick or a dot right
  // after it. So `skills.load` matches, while `skills_state` and `pythonic` go on with other
  // characters. Each quoted span is tried: in "`files[].source_ref` or `skills.source_dir_ref`"
  // only the second one matches.
  const Case cases[] = {
      {"call `skills` first", true},
      {"`skills.load` returns the file", true},
      {"use `python.run` or `exec`", true},
      {"prefer `web_fetch` over curl", true},
      {"`files[].source_ref` or `skills.source_dir_ref`", true},
      {"use `exec` and `files`", false},
      {"the skills tool, python and web_fetch unquoted", false},
      {"`skills_state` and `pythonic` are other names", false},
      {"`web.search` is a capability, `@skill:<name>` a mention", false},
      {"an unclosed `skills", false},
      {"the fence ` ```echarts ` stays", false},
  };
  for (const Case& c : cases) EXPECT_EQ(names_any_tool(c.text, tools), c.names) << c.text;
  EXPECT_FALSE(names_any_tool("call `skills` first", {}));
  // Whole lines are removed and the rest is joined again. Dropping the last line takes its
  // separator with it, so no line feed is left at the end. In the next check the text ends with a
  // line feed, whose empty last piece stays and keeps it.
  EXPECT_EQ(without_lines_naming("## H\n\n- a `skills` rule\n- kept\n- `python.run` rule", tools), "## H\n\n- kept");
  EXPECT_EQ(without_lines_naming("- kept\n- `skills`\n", tools), "- kept\n");
}

// Leaving out tools has to work on two levels: a group that is about an absent tool goes with its
// heading, and in the groups that stay the single rules naming such a tool go.
TEST(PromptText, GroupsAndRulesOfToolsNotOfferedAreLeftOut) {
  const std::vector<std::string> absent{"images", "office", "python", "report", "scheduler", "skills", "web_fetch"};
  for (bool compact : {false, true}) {
    const std::string section = build_rule_group_section("## ROUTING", compact, absent);
    for (std::string_view group : {"Skill workflow priority:", "Report routing:", "Scheduler routing:"})
      EXPECT_FALSE(contains(section, group)) << group;
    for (std::string_view group : {"Patent, paper, and web retrieval:", "Local files and rules:",
                                   "Execution and runtime tools:"})
      EXPECT_TRUE(contains(section, group)) << group;
    // Checks every remaining line with the same matcher as above, so a rule added later that
    // quotes an absent tool is covered without a new case.
    for (const std::string& line : lines_of(section)) EXPECT_FALSE(names_any_tool(line, absent)) << line;
  }
  // One rule about `files` stays because that tool is not in the absent list, while wording that
  // sends work through `skills` is gone.
  const std::string full = build_rule_group_section("## ROUTING", false, absent);
  EXPECT_TRUE(contains(full, "- Local non-image files and generic uploads route to `files`."));
  EXPECT_FALSE(contains(full, "do not route global-rule or working-rule updates through `skills`"));

  PromptCapabilitiesSnapshot snapshot;
  // The skill is enabled and has a description, so it would fill a shortlist. That the shortlist
  // is missing below is therefore due to the absent skills tool and not to an empty list.
  snapshot.skills = {{.name = "alpha", .description = "Drafts letters", .status = "enabled"}};
  snapshot.tools_not_offered = absent;
  for (PromptMode mode : {PromptMode::full, PromptMode::minimal}) {
    const std::string prompt = build_chat_system_prompt_with_mode(snapshot, mode, "English", "2026-01-01", "Thursday");
    // Here the whole prompt is searched, so the fixed sections and the capability lists have to
    // respect the absent tools as well as the rule groups.
    for (const std::string& line : lines_of(prompt)) EXPECT_FALSE(names_any_tool(line, absent)) << line;
    EXPECT_FALSE(contains(prompt, "enabled_skill_shortlist")) << "no skills tool, no shortlist";
    EXPECT_FALSE(contains(prompt, "## Office artifact workflow"));
    EXPECT_FALSE(contains(prompt, "## SCHEDULER EXECUTION"));
    EXPECT_TRUE(contains(prompt, "## SEARCH TRACEABILITY"));
  }
  // The counterpart with the same skill: only office is absent, so the shortlist, the skill group
  // and the scheduler section come back.
  snapshot.tools_not_offered = {"office"};
  const std::string with_skills =
      build_chat_system_prompt_with_mode(snapshot, PromptMode::full, "English", "2026-01-01", "Thursday");
  // The expected text runs on into the next heading, which also fixes the shortlist as the last
  // entry before the blank line.
  EXPECT_TRUE(contains(with_skills, "- enabled_skill_shortlist: alpha: Drafts letters\n\nRegistered Tool Capabilities:"));
  EXPECT_TRUE(contains(with_skills, "Skill workflow priority:"));
  EXPECT_TRUE(contains(with_skills, "## SCHEDULER EXECUTION"));
}

TEST(PromptText, IdentityAndFixedSections) {
  const std::vector<std::string> remote = lines_of(build_identity_and_trust_section(true));
  const std::vector<std::string> local = lines_of(build_identity_and_trust_section(false));
  ASSERT_EQ(remote.size(), 19u);
  EXPECT_EQ(remote[2], "");
  EXPECT_EQ(remote[4], "");
  EXPECT_EQ(remote[11], "");
  EXPECT_EQ(remote[14], "- Current workspace uses remote model processing for chat responses.");
  EXPECT_EQ(local[14], "- Current workspace does not advertise remote model processing.");
  EXPECT_TRUE(remote[18].starts_with("- Short intro refs: [zh] 我是 Ostrel，"));

  struct Section {
    std::string_view text;
    std::string_view heading;
    std::size_t bullets;
  };
  // Each row gives the number of bullets; the heading and the blank line after it come on top.
  // Execution rules with 11 bullets therefore have 13 lines.
  const Section sections[] = {
      {execution_rules_section, "## EXECUTION RULES", 11},
      {core_operating_contracts_section, "## CORE OPERATING CONTRACTS", 5},
      {mission_discipline_section, "## MISSION DISCIPLINE", 3},
      {office_artifact_workflow_section, "## Office artifact workflow", 8},
      {scheduler_execution_section, "## SCHEDULER EXECUTION", 2},
      {capability_expansion_and_mutation_section, "## CAPABILITY EXPANSION & MUTATION", 37},
      {search_traceability_section, "## SEARCH TRACEABILITY", 8},
      {renderable_markdown_section, "## RENDERABLE MARKDOWN", 5},
      {language_policy_section, "## LANGUAGE POLICY", 7},
  };
  for (const Section& s : sections) {
    const std::vector<std::string> lines = lines_of(std::string(s.text));
    ASSERT_EQ(lines.size(), s.bullets + 2) << s.heading;
    EXPECT_EQ(lines[0], s.heading);
    EXPECT_EQ(lines[1], "");
    // Every line after the blank one has to be a bullet, which rules out wrapped bullets. A line
    // feed at the end would already fail the count above, as it adds an empty line.
    for (std::size_t i = 2; i < lines.size(); ++i) EXPECT_TRUE(lines[i].starts_with("- ")) << lines[i];
  }
  EXPECT_EQ(lines_of(std::string(execution_rules_section))[9],
            R"(- For unstable claims such as dates, specs, release timing, company statements, or \"no new X after Y\", verify before asserting.)");
}

// Rules made only of blanks must leave no heading behind: the layer is an empty optional, not a
// section without content.
TEST(PromptText, ContextLayersDropBlankRules) {
  PromptCapabilitiesSnapshot s;
  s.global_rules_summary = " \n\t ";
  s.working_contexts = {{"A", "@folder:a", "  "}, {"B", "@folder:b", "\n"}};
  PromptContextLayers layers = build_prompt_context_layers(s);
  EXPECT_FALSE(layers.global_rules);
  EXPECT_FALSE(layers.working_contexts);

  s.global_rules_summary = "  keep it short \n";
  // A and B stay in the list with blank rules, so this also shows that blank entries are dropped
  // one by one and do not suppress the entry that has rules.
  s.working_contexts.push_back({"C", "@folder:c", "\n rules of c \n"});
  layers = build_prompt_context_layers(s);
  // The rules are trimmed inside the section, but the section itself ends with a line feed. The
  // working contexts below end without one, and joining code has to allow for both.
  EXPECT_EQ(layers.global_rules,
            "## GLOBAL OSTREL RULES\n\nTreat this as explicit long-lived user-approved working rules for Ostrel. "
            "Follow it unless the current user instruction overrides it.\nkeep it short\n");
  EXPECT_EQ(layers.working_contexts,
            "## WORKING CONTEXTS\n\nTreat each entry as folder-scoped working rules. Apply a folder's rules only when "
            "the current task touches that folder, its files, or its artifacts.\n\n\n### C [@folder:c]\nrules of c");
}

TEST(PromptText, ServersAndBrokerWorkflow) {
  PromptCapabilitiesSnapshot s;
  // Server a has neither roles nor description and b has both; each is flagged as a broker by the
  // last value. The two expected lines show that "; roles=" and ": " appear only together with
  // their text.
  s.mcp_servers = {{"a", "", "active", "", "stdio", 2, true},
                   {"b", "stdio via command", "active", "execute=1, discovery=1", "stdio", 2, true}};
  const std::string full = assemble_chat_prompt(s, PromptMode::full, std::nullopt, "d", "w").dynamic_capabilities;
  EXPECT_TRUE(contains(full, "\n- a [active; transport=stdio; tools=2] (broker-like)\n"));
  EXPECT_TRUE(contains(full, "\n- b [active; transport=stdio; tools=2] (broker-like); roles=execute=1, discovery=1: "
                             "stdio via command\n"));
  std::size_t workflows = 0;
  // Moving on by one character after each hit is enough to find the next one. Two brokers must
  // still give a single workflow text.
  for (std::size_t at = 0; (at = full.find("Broker-like MCP Workflow:", at)) != std::string::npos; ++at) ++workflows;
  EXPECT_EQ(workflows, 1u);
  EXPECT_TRUE(full.ends_with("Capability Refresh: new skills or MCP servers may require refresh."));
  const std::string minimal = assemble_chat_prompt(s, PromptMode::minimal, std::nullopt, "d", "w").dynamic_capabilities;
  // Minimal mode reduces a server to its name and tool count, so transport and roles do not appear
  // in this line.
  EXPECT_TRUE(contains(minimal, "\n- active_mcp_servers: a(2), b(2)\n"));
}

TEST(PromptCacheSplit, CutsAtTheBlankLineBeforeEachHeading) {
  struct Case {
    std::string_view prompt;
    llm::ChatSystemPromptCacheBlocks blocks;
  };
  // The prompt is trimmed first, so a blank one gives three empty blocks. The runtime heading is
  // looked for only after the dynamic one: in the second case "## RUNTIME" has no dynamic heading
  // before it and everything stays in stable. In the fourth case the cut is at the first runtime
  // heading, and the later "## RUNTIME again" stays in that block.
  const Case cases[] = {
      {"  \n ", {}},
      {"\n core\n\n## RUNTIME\n\nlate \n", {"core\n\n## RUNTIME\n\nlate", "", ""}},  // no dynamic heading
      {"core\n\n## DYNAMIC CAPABILITIES\n- x", {"core", "## DYNAMIC CAPABILITIES\n- x", ""}},
      {"core\n\n## DYNAMIC CAPABILITIES\n- x\n\n## RUNTIME\n- y\n\n## RUNTIME again",
       {"core", "## DYNAMIC CAPABILITIES\n- x", "## RUNTIME\n- y\n\n## RUNTIME again"}},
      // a heading without the blank line before it is no marker
      {"core\n## DYNAMIC CAPABILITIES\n\n## DYNAMIC CAPABILITIES", {"core\n## DYNAMIC CAPABILITIES", "## DYNAMIC CAPABILITIES", ""}},
  };
  for (const Case& c : cases) {
    const llm::ChatSystemPromptCacheBlocks blocks = llm::split_chat_system_prompt_cache_blocks(c.prompt);
    EXPECT_EQ(blocks.stable, c.blocks.stable) << c.prompt;
    EXPECT_EQ(blocks.dynamic, c.blocks.dynamic) << c.prompt;
    EXPECT_EQ(blocks.runtime, c.blocks.runtime) << c.prompt;
  }
}

// Uses an empty snapshot, so the differences between the two prompts come from the mode alone.
// Both the section and the prompt_mode entry have to be missing from the full prompt.
TEST(PromptAssembly, MinimalModeAloneCarriesThePromptModeSection) {
  PromptCapabilitiesSnapshot s;
  const std::string full = build_chat_system_prompt_with_mode(s, PromptMode::full, std::nullopt, "d", "w");
  const std::string minimal = build_chat_system_prompt_with_mode(s, PromptMode::minimal, std::nullopt, "d", "w");
  EXPECT_FALSE(contains(full, "## PROMPT MODE"));
  EXPECT_FALSE(contains(full, "prompt_mode"));
  // The blank lines around the heading are part of the match, so the section also has to be set
  // off from the text before it.
  EXPECT_TRUE(contains(minimal, "\n\n## PROMPT MODE\n\nMode: minimal. Keep repeated"));
  EXPECT_TRUE(contains(minimal, "\n- prompt_mode: minimal\n"));
  EXPECT_TRUE(full.starts_with("You are Ostrel, a technical discovery partner"));
  // The server count closes the full prompt even when there are no servers, and nothing follows
  // it, not even a line feed.
  EXPECT_TRUE(full.ends_with("\nActive MCP server count: 0"));
}

}  // namespace
}  // namespace ostrel::capability
