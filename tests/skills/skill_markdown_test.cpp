// SKILL.md texts: the front matter check, the resource paths the body names
// and heading lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skills/skill_identity.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_markdown.hpp"

namespace ostrel::skills {
namespace {

// Runs tables of small SKILL.md texts through the skill text functions and compares each outcome
// with an exact string, list or level. Validation against a skill name, front matter parsing,
// reading of one field and extraction of the identity meet similar edge cases, such as a leading
// blank line, tagged scalars and blank names. The calls take nothing but text, so the cases need
// no files and do not depend on each other's order.
TEST(SkillMarkdown, TheFrontMatterCheckGivesItsTextsOrTheSummary) {
  const std::string name_required = "SKILL_VALIDATION_ERROR: frontmatter.name is required";
  const std::string description_required = "SKILL_VALIDATION_ERROR: frontmatter.description is required";
  const std::string no_front = "SKILL_VALIDATION_ERROR: SKILL.md must contain YAML frontmatter";
  const std::string not_object = "SKILL_VALIDATION_ERROR: frontmatter must be a YAML object";
  struct Case {
    std::string text;
    std::string result;  // the summary or the error
  };
  // The description length counts characters, not bytes: éàü takes six bytes in UTF-8 and gives 3.
  // Plain 1.0 is a YAML number and is treated as missing, while the !!str tag turns it into a text
  // of length 3. The closing --- must fill its line, but the text may end right after it.
  const std::vector<Case> cases{
      {"---\nname: report\ndescription: Writes reports\n---\n# Body\n",
       "SKILL.md validated (name='report', description length=14)"},
      {"---\r\nname: '  report '\r\ndescription: éàü\r\n---", "SKILL.md validated (name='report', description length=3)"},
      {"---\nname: !custom report\ndescription: !!str 1.0\n---\n", "SKILL.md validated (name='report', description length=3)"},
      {"\n---\nname: report\ndescription: x\n---\n", no_front},
      {"\xEF\xBB\xBF---\nname: report\ndescription: x\n---\n", no_front},
      {"---\nname: report\ndescription: x\n", no_front},
      {"---\nname: report\ndescription: x\n---trailing\n", no_front},
      {"---\n\n---\n", not_object},
      {"---\n- a\n- b\n---\n", not_object},
      {"---\nname: 12\ndescription: x\n---\n", name_required},
      {"---\nname: [a]\ndescription: x\n---\n", name_required},
      {"---\nname: '  '\ndescription: x\n---\n", name_required},
      {"---\ndescription: x\n---\n", name_required},
      {"---\nname: Report\ndescription: x\n---\n",
       "SKILL_VALIDATION_ERROR: frontmatter.name 'Report' must match skill name 'report'"},
      {"---\nname: report\ndescription: 1.0\n---\n", description_required},
      {"---\nname: report\n---\n", description_required},
  };
  for (const auto& c : cases) {
    auto checked = SkillManager::validate_skill_markdown("report", c.text);
    // Success and refusal share one expected column, so a wrong outcome of either kind shows up as
    // a text mismatch.
    EXPECT_EQ(checked ? checked->message : checked.error(), c.result) << c.text;
    if (checked) {
      EXPECT_TRUE(checked->ok);
    }
  }
  // Only the fixed prefix is compared; the detail that follows it is left open.
  auto broken = SkillManager::validate_skill_markdown("report", "---\nname: [unclosed\n---\n");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("SKILL_VALIDATION_ERROR: invalid YAML frontmatter in SKILL.md: ")) << broken.error();
}

TEST(SkillMarkdown, ReferencedPathsAreFoundAfterTheirDelimiters) {
  struct Case {
    std::string text;
    std::vector<std::string> paths;
  };
  // The result is sorted and free of duplicates, whatever the order in the text. A path counts at
  // the start, after white space, or after a backtick, quote or opening bracket, so the slash in
  // ./scripts/run.py hides that one. A full stop belongs to the path even at the end of a
  // sentence, while an exclamation mark ends it. A bare references/ names no file and is left out.
  const std::vector<Case> cases{
      {"references/a.md then assets/b.png and references/a.md", {"assets/b.png", "references/a.md"}},
      {"Run `scripts/run.py`, read (references/x.md) or [assets/logo.svg] or \"scripts/a.sh\" or 'assets/c'",
       {"assets/c", "assets/logo.svg", "references/x.md", "scripts/a.sh", "scripts/run.py"}},
      {"[guide](references/guide.md)", {"references/guide.md"}},
      {"see references/guide.md.", {"references/guide.md."}},
      {"./scripts/run.py and xreferences/a.md", {}},
      {"the references/ folder", {}},
      {"line\nscripts/one.py scripts/two.py", {"scripts/one.py", "scripts/two.py"}},
      {"tab\treferences/deep/er/file-1_2.txt!", {"references/deep/er/file-1_2.txt"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SkillManager::collect_referenced_skill_paths(c.text), c.paths) << c.text;
}

// The ideographic space U+3000, three bytes in UTF-8, counts as white space like a blank or a tab.
// A lone hash has nothing after it and so gives no level.
TEST(SkillMarkdown, HeadingLevelsNeedWhiteSpaceAfterOneToSixHashes) {
  const std::vector<std::pair<std::string, std::optional<int>>> cases{
      {"## Usage", 2},   {"# T", 1},        {"###### six", 6}, {"#\tTab", 1},       {"#\xE3\x80\x80x", 1},
      {"##Usage", {}},   {"#", {}},         {"####### x", {}}, {" # indented", {}}, {"", {}},
  };
  for (const auto& [line, level] : cases) EXPECT_EQ(markdown_heading_level(line), level) << line;
}

// Parsing reports broken YAML, a list and absent front matter alike as no value, without the error
// texts that validation gives.
TEST(SkillFrontMatter, OnlyAMappingAtTheVeryStartCountsAndOnlyYamlStringsAreTexts) {
  struct Case {
    std::string text;
    bool found;
    std::string version;  // read_optional_frontmatter_text_field, "" for none
  };
  const std::vector<Case> cases{
      {"---\nname: x\n---", true, ""},
      {"---\r\nname: x\r\nversion: '1.0'\r\n---\r\nbody", true, "1.0"},
      {"---\nname: x\nversion: 1.0\n---\n", true, ""},
      {"---\nname: x\nversion: !!str 2.0\n---\n", true, "2.0"},
      {"---\nversion: !tagged \" 3 \"\n---\n", true, "3"},
      {"\xEF\xBB\xBF---\nname: x\n---\n", false, ""},
      {"\n---\nname: x\n---\n", false, ""},
      {"---\n- a\n---\n", false, ""},
      {"---\nname: [unclosed\n---\n", false, ""},
  };
  for (const auto& c : cases) {
    auto front = parse_skill_frontmatter(c.text);
    // A wrong answer here ends the whole test, not just the case.
    ASSERT_EQ(front.has_value(), c.found) << c.text;
    if (front) {
      // A missing field and a field that is not a string both read as the empty text, so the
      // number 1.0 and no version at all look the same in this table.
      EXPECT_EQ(read_optional_frontmatter_text_field(*front, "version").value_or(""), c.version) << c.text;
    }
  }

  // Name and description are joined with a bar to fit one expected string. No skill name is passed
  // in, so any mismatch with a folder name stays outside this check.
  const std::vector<std::pair<std::string, std::string>> identities{
      {"---\nname: ' pdf-tools '\ndescription: Reads PDFs\n---\n", "pdf-tools|Reads PDFs"},
      {"---\nname: '  '\ndescription: x\n---\n", "SKILL_VALIDATION_ERROR: frontmatter.name is required"},
      {"---\nname: x\n---\n", "SKILL_VALIDATION_ERROR: frontmatter.description is required"},
      {"# no front matter", "SKILL_VALIDATION_ERROR: SKILL.md must contain YAML frontmatter"},
  };
  for (const auto& [text, expected] : identities) {
    auto identity = extract_skill_identity_from_content(text);
    EXPECT_EQ(identity ? identity->first + "|" + identity->second : identity.error(), expected) << text;
  }
}

}  // namespace
}  // namespace ostrel::skills
