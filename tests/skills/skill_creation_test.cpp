// New user skills: templates, the scaffold and starter script byte for byte,
// the description autofill, renaming in the front matter, creating and
// forking in a temporary home.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "skills/skill_creation.hpp"
#include "skills/skill_manager.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

TEST(SkillTemplates, FromOptionalAndTitles) {
  // Names are trimmed and matched without regard to case. Anything unknown falls back to Basic
  // without an error, so the misspelt "pyhton" and the empty string give the same kind as no name
  // at all.
  const std::vector<std::pair<std::optional<std::string>, SkillTemplate::Kind>> templates{
      {std::nullopt, SkillTemplate::Basic}, {"basic", SkillTemplate::Basic}, {"Basic ", SkillTemplate::Basic},
      {"PYTHON", SkillTemplate::Python},    {" python\t", SkillTemplate::Python}, {"pyhton", SkillTemplate::Basic},
      {"", SkillTemplate::Basic},
  };
  for (const auto& [name, kind] : templates) EXPECT_EQ(SkillTemplate::from_optional(name).kind, kind) << name.value_or("none");
  // Only hyphens split the name, and empty parts are dropped: "a--b-" splits into "a", "", "b" and
  // "", which gives "A B". An underscore stays inside its word, and a part that begins with a
  // digit is left as it is.
  const std::vector<std::pair<std::string, std::string>> titles{
      {"pdf-report-kit", "Pdf Report Kit"}, {"data_tool", "Data_tool"}, {"2fa-helper", "2fa Helper"}, {"a--b-", "A B"}};
  for (const auto& [name, title] : titles) EXPECT_EQ(skill_title_from_name(name), title);
}

TEST(SkillTemplates, TheScaffoldLineByLine) {
  EXPECT_EQ(build_skill_scaffold("pdf-report-kit", "Say \"hi\" \\ there", SkillTemplate{SkillTemplate::Python}),
            "---\nname: pdf-report-kit\ndescription: \"Say \\\"hi\\\" \\ there\"\n---\n\n# Pdf Report Kit\n\n"
            "## Overview\n\n[TODO: 1-2 sentences explaining what this skill enables]\n\n## Structuring This Skill\n\n"
            "[TODO: Choose a structure that fits this skill: workflow-based, task-based, reference-guidelines, or "
            "capability-based.]\n\n## First Section\n\n[TODO: Add concrete procedures and examples for repeated "
            "execution.]\n\n## Resources (optional)\n\n- `scripts/`: deterministic executable helpers\n"
            "- `references/`: docs loaded on demand\n- `assets/`: output templates/static files\n\nTemplate: `python`\n");
  // An empty initialiser stands for the Basic kind, and the last line names the template in lower
  // case.
  EXPECT_TRUE(build_skill_scaffold("x1", "d", {}).ends_with("Template: `basic`\n"));
  // The script is compared as a whole, down to its final newline, because it is written to disk
  // unchanged as scripts/main.py.
  EXPECT_EQ(skill_starter_script,
            "#!/usr/bin/env python3\n\"\"\"User skill entry script.\"\"\"\n\nif __name__ == '__main__':\n"
            "    print('Skill script ready')\n");
}

TEST(SkillFrontMatter, DescriptionAutofill) {
  const std::string line = "description: \"Say \\\"hi\\\" \\\\ x\"";
  // A missing description is added as the last key, and a blank string is replaced where it
  // stands. A number or an empty value isn't a blank string and is left alone, as is front matter
  // that is a list, doesn't parse or isn't there. When a line is filled in, the front matter comes
  // out with plain newlines while the body keeps its own: "---\r\nBody\r\n" becomes
  // "---\nBody\r\n".
  const std::vector<std::tuple<std::string, std::string, bool>> cases{
      {"---\nname: demo\n---\nBody\n", "---\nname: demo\n" + line + "\n---\nBody\n", true},
      {"---\nname: demo\ndescription: \"  \"\nlicense: MIT\n---\n", "---\nname: demo\n" + line + "\nlicense: MIT\n---\n",
       true},
      {"---\r\nname: demo\r\n---\r\nBody\r\n", "---\nname: demo\n" + line + "\n---\nBody\r\n", true},
      {"---\nname: demo\n---", "---\nname: demo\n" + line + "\n---", true},
      {"---\nname: demo\ndescription: given\n---\n", "", false},
      {"---\nname: demo\ndescription: 3\n---\n", "", false},
      {"---\nname: demo\ndescription:\n---\n", "", false},
      {"---\n- a\n---\n", "", false},
      {"---\nname: [\n---\n", "", false},
      {"no front matter", "", false},
  };
  for (const auto& [text, expected, changed] : cases) {
    auto [result, did] = SkillManager::autofill_frontmatter_description_if_missing(text, "Say \"hi\" \\ x");
    EXPECT_EQ(did, changed) << text;
    // Where nothing changes, the input must come back byte for byte. The empty expected strings in
    // the table are placeholders and are never compared.
    EXPECT_EQ(result, changed ? expected : text) << text;
  }
}

TEST(SkillFrontMatter, RenamingKeepsTheBody) {
  // Only the top-level name is rewritten, so the nested one under meta stays "nested". When there
  // is no name, one is put first. Carriage returns go from the front matter but stay in the body,
  // and a file may end right at the closing dashes.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"---\nname: old\nmeta:\n  name: nested\n---\nBody \r\n", "---\nname: fork\nmeta:\n  name: nested\n---\nBody \r\n"},
      {"---\r\ndescription: d\r\n---", "---\nname: fork\ndescription: d\n---"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(*SkillManager::rewrite_frontmatter_name(text, "fork"), expected);
  // Unlike the autofill, which returns such text unchanged, renaming reports an error when there
  // is no front matter to hold the name.
  EXPECT_EQ(SkillManager::rewrite_frontmatter_name("# none", "fork").error(),
            "SKILL_VALIDATION_ERROR: SKILL.md must contain YAML frontmatter");
}

// The extra text goes straight before the closing dashes, so it must end in a newline or they
// would join its last line.
std::string creation_skill_md(const std::string& name, const std::string& extra = "description: d\n") {
  return "---\nname: " + name + "\n" + extra + "---\nBody\n";
}

class SkillCreation : public ::testing::Test {
 protected:
  void SetUp() override {
    // An official skill and a user skill are put in place before the manager is created. The
    // official one's manifest has an "ostrel" block next to ordinary keys, so that forking can
    // show which of them are carried over.
    const fs::path system = home_.user_data_root() / ".system_skills";
    test::write_text(system / "report" / "SKILL.md", creation_skill_md("report"));
    test::write_text(system / "report" / "scripts" / "make.py", "print('report')\n");
    test::write_text(system / "report" / "skill.manifest.json",
                     R"({"name": "report", "version": "2.0", "ostrel": {"source": "hub"}, "tests": ["t"]})");
    test::write_text(user() / "mine" / "SKILL.md", creation_skill_md("mine"));
    auto created = SkillManager::create();
    ASSERT_TRUE(created);
    manager_.emplace(std::move(*created));
  }
  fs::path user() const { return home_.user_data_root() / "skills"; }
  const SkillManager& skills() const { return *manager_; }

  test::TempHome home_;
  // Optional because the manager can only be created once the skills are on disk. It is declared
  // after home_, so it is destroyed first, while the temporary folder still exists.
  std::optional<SkillManager> manager_;
};

TEST_F(SkillCreation, FromTheScaffold) {
  // The description is trimmed before use: what is left, Makes "PDF" reports, has 19 characters,
  // the length given in the validation message below.
  auto created = skills().create_skill_with_progress("pdf-report-kit", SkillTemplate{SkillTemplate::Python},
                                                     " Makes \"PDF\" reports ", {}, {});
  ASSERT_TRUE(created) << created.error();
  const fs::path dir = user() / "pdf-report-kit";
  EXPECT_EQ(test::read_text(dir / "SKILL.md"),
            build_skill_scaffold("pdf-report-kit", "Makes \"PDF\" reports", SkillTemplate{SkillTemplate::Python}));
  EXPECT_EQ(test::read_text(dir / "scripts" / "main.py"), skill_starter_script);
  EXPECT_EQ(created->result.changed_paths, (std::vector<std::string>{"SKILL.md", "scripts/main.py"}));
  EXPECT_EQ(created->result.validation.message, "SKILL.md validated (name='pdf-report-kit', description length=19)");
  EXPECT_EQ(created->skill, (SkillInfo{.name = "pdf-report-kit", .path = dir, .source = SkillSource::user}));
  // Creating a skill also writes the shared state file, and the new skill starts enabled.
  EXPECT_NE(test::read_text(user() / ".state" / "skills_state.json").find("updated_at"), std::string::npos);
  EXPECT_FALSE(skills().get_skill_info("pdf-report-kit")->disabled);

  // The backslash isn't taken as a separator, so the whole text counts as one file name in the
  // skill's root, where it isn't allowed. The next call uses the same name and succeeds, which
  // shows that the refused attempt left no folder behind.
  auto basic = skills().create_skill_with_progress("plain", {}, std::nullopt,
                                                   {.files = {{"scripts\\main.py", "mine"}}}, {});
  ASSERT_FALSE(basic) << "a backslash path is refused as a root file";
  // The path is trimmed before it is matched, and the caller's file takes the place of the starter
  // script that the Python template would write. With no description given, the default sentence
  // is used.
  auto python = skills().create_skill_with_progress("plain", SkillTemplate{SkillTemplate::Python}, std::nullopt,
                                                    {.files = {{" scripts/main.py ", "mine"}}}, {});
  ASSERT_TRUE(python) << python.error();
  EXPECT_EQ(test::read_text(user() / "plain" / "scripts" / "main.py"), "mine");
  EXPECT_NE(test::read_text(user() / "plain" / "SKILL.md").find("description: \"User-created workflow skill.\""),
            std::string::npos);
}

TEST_F(SkillCreation, RefusalsAndTheGivenSkillMd) {
  // A plain file with the skill's name is enough to block it, since the new folder would need that
  // path.
  test::write_text(user() / "taken", "a plain file");
  // A name is refused for its form, for belonging to an official skill, or for being in use in the
  // user folder. Only the official case says that the name is reserved.
  const std::vector<std::pair<std::string, std::string>> refused{
      {"Bad", "INVALID_SKILL_NAME: use lowercase letters, numbers, '-' or '_'"},
      {"report", "SKILL_ALREADY_EXISTS: 'report' is an official reserved skill name"},
      {"taken", "SKILL_ALREADY_EXISTS: 'taken'"},
      {"mine", "SKILL_ALREADY_EXISTS: 'mine'"},
  };
  for (const auto& [name, text] : refused) {
    EXPECT_EQ(skills().create_skill_with_progress(name, {}, std::nullopt, {}, {}).error(), text);
  }
  // A given SKILL.md replaces the scaffold. Its missing description is taken from the description
  // argument, and the warning tells the caller that the text was altered.
  auto filled = skills().create_skill_with_progress("filled", {}, "From the request",
                                                    {.skill_md = "---\nname: filled\n---\nBody\n"}, {});
  ASSERT_TRUE(filled) << filled.error();
  EXPECT_EQ(filled->result.warnings, std::vector<std::string>{"AUTO_FILLED_FRONTMATTER_DESCRIPTION"});
  EXPECT_EQ(test::read_text(user() / "filled" / "SKILL.md"),
            "---\nname: filled\ndescription: \"From the request\"\n---\nBody\n");

  // A name in the front matter that differs from the requested one is an error and isn't
  // corrected. The folder must not exist afterwards, or a second try with the same name would be
  // refused as already taken.
  EXPECT_EQ(skills().create_skill_with_progress("named", {}, std::nullopt, {.skill_md = creation_skill_md("other")}, {}).error(),
            "SKILL_VALIDATION_ERROR: frontmatter.name 'other' must match skill name 'named'");
  EXPECT_FALSE(fs::exists(user() / "named"));
}

TEST_F(SkillCreation, ForkingAnOfficialSkill) {
  SkillMutationRequest none;
  // Blank entries don't count as a scope. The skill named here doesn't exist either, so getting
  // the scope error shows that the scope is checked before the lookup.
  EXPECT_EQ(skills().create_or_update_from_official_with_progress("absent", "fork", none, {" ", ""}, {}).error(),
            "SKILL_FORK_SCOPE_REQUIRED");
  EXPECT_EQ(skills().create_or_update_from_official_with_progress("absent", "fork", none, {"docs"}, {}).error(),
            "SKILL_NOT_FOUND: 'absent'");
  // Only official skills can be forked. A user skill is found but refused, with a different error
  // from that of an unknown name.
  EXPECT_EQ(skills().create_or_update_from_official_with_progress("mine", "fork", none, {"docs"}, {}).error(),
            "SKILL_UPDATE_FORBIDDEN: 'mine' is not an official skill");
  // The two name conflicts have their own codes, so a caller can tell a reserved name from one the
  // user has already used.
  EXPECT_EQ(skills().create_or_update_from_official_with_progress("report", "report", none, {"docs"}, {}).error(),
            "SKILL_FORK_NAME_CONFLICT_OFFICIAL: 'report' is reserved by official skill");
  EXPECT_EQ(skills().create_or_update_from_official_with_progress("report", "mine", none, {"docs"}, {}).error(),
            "SKILL_FORK_NAME_CONFLICT_USER: 'mine' already exists");

  // An empty request copies the official skill's files. The new name is written into both SKILL.md
  // and the manifest, because the front matter has to match the folder.
  auto forked = skills().create_or_update_from_official_with_progress("report", "my-report", none, {"docs"}, {});
  ASSERT_TRUE(forked) << forked.error();
  const fs::path dir = user() / "my-report";
  EXPECT_EQ(forked->forked_from, "report");
  EXPECT_EQ(test::read_text(dir / "SKILL.md"), creation_skill_md("my-report"));
  EXPECT_EQ(test::read_text(dir / "scripts" / "make.py"), "print('report')\n");
  const std::string manifest = test::read_text(dir / "skill.manifest.json");
  EXPECT_NE(manifest.find("\"name\": \"my-report\""), std::string::npos) << manifest;
  // The version is carried over while the "ostrel" block is dropped, so the fork no longer holds
  // the official skill's source entry.
  EXPECT_NE(manifest.find("\"version\": \"2.0\""), std::string::npos) << manifest;
  EXPECT_EQ(manifest.find("ostrel"), std::string::npos) << manifest;
  // The official skill must keep its own name, since the renaming belongs only in the copy.
  EXPECT_EQ(test::read_text(home_.user_data_root() / ".system_skills" / "report" / "SKILL.md"),
            creation_skill_md("report"));

  // The text already holds the fork's name and a quoted description, so there is nothing to fill
  // in, and it must be stored byte for byte, quotes included.
  const std::string given = creation_skill_md("given-fork", "description: \"Given as is\"\n");
  auto with_md = skills().create_or_update_from_official_with_progress("report", "given-fork", {.skill_md = given},
                                                                       {"all"}, {});
  ASSERT_TRUE(with_md) << with_md.error();
  EXPECT_EQ(test::read_text(user() / "given-fork" / "SKILL.md"), given);
}

}  // namespace
}  // namespace ostrel::skills
