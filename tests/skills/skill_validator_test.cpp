// The skill folder validator: one small folder per check, in the order the
// checks run, with the code, the message and the summary text.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "skills/skill_validator.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

// Builds small skill folders on disk and checks what the validator says about them, from the full
// structure check down to its manifest, requirement and root layout parts. The fixture's
// skill_folder() turns a map of names and texts into a new folder called "demo", and md_with()
// supplies SKILL.md texts around a given front block. The full check returns a ValidationResult
// with codes and messages, while the smaller checks return an optional message that is empty when
// nothing is wrong. Messages are compared word for word except where their end depends on a path,
// the system or the JSON parser.
const std::string good_md = "---\nname: demo\ndescription: A demo skill\n---\nBody\n";

// Adds the line break before the closing hyphens itself, so `front` is passed without one: "name:
// demo" becomes a block of three lines followed by the body.
std::string md_with(const std::string& front) { return "---\n" + front + "\n---\nBody\n"; }

// Each test's folders live under one temporary folder, removed afterwards.
class SkillValidator : public ::testing::Test {
 protected:
  // The error_code overload reports a failed removal instead of throwing, which matters because an
  // exception leaving a destructor would end the program.
  ~SkillValidator() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // A fresh folder named "demo" holding `files` (a name ending in "/" is a folder).
  fs::path skill_folder(const std::map<std::string, std::string>& files) {
    // The counter gives each folder its own parent, so the second call yields <root>/2/demo. The
    // last part has to stay "demo", since the validator compares the skill's name with it.
    const fs::path dir = root_ / std::to_string(++made_) / "demo";
    fs::create_directories(dir);
    for (const auto& [name, text] : files) {
      if (name.ends_with('/')) {
        fs::create_directories(dir / name);
      } else {
        test::write_text(dir / name, text);
      }
    }
    return dir;
  }

  // Made anew for each test, because the framework constructs a fixture object per test. The
  // destructor then deletes only that test's folders.
  fs::path root_ = test::make_temp_dir();
  int made_ = 0;
};

struct StepCase {
  const char* what;
  std::map<std::string, std::string> files;
  const char* code;
  std::string message;
  // Set where the message ends in text that varies, such as a path or the wording of the system;
  // only the start is compared then.
  bool message_is_prefix = false;
};

// Several cases hold more than one fault, and the expected code tells which check comes first. A
// missing SKILL.md beats a forbidden folder and a broken manifest, and the agents folder beats an
// empty runtime. Moving a check in the validator can therefore break a case even if each check
// still works.
TEST_F(SkillValidator, EachCheckInItsOrderGivesItsCodeAndMessage) {
  const std::string layout_roots = "Ostrel skills should use references/, scripts/, and assets/ instead.";
  // Some expected values follow from counting. The bad byte is at index 14 because "---" and its
  // line break take 4 bytes and "name: demo" takes 10. The name pattern allows 1 + 63 = 64
  // characters, so 65 letters fail. The long description is 1 + 1024 = 1025 characters but 1026
  // bytes, so the limit counts characters. "alpha.bin" is reported before "Zeta.txt", although "Z"
  // comes before "a" in byte order.
  const std::vector<StepCase> cases{
      {"no SKILL.md beats every other fault", {{"agents/", ""}, {"skill.manifest.json", "{"}},
       "SKILL_MD_MISSING", "SKILL.md not found"},
      {"a manifest that is no JSON fails the manifest load", {{"SKILL.md", good_md}, {"skill.manifest.json", "{"}},
       "SKILL_MD_UNREADABLE", "Could not read SKILL.md: SKILL_MANIFEST_INVALID: invalid JSON in ", true},
      {"SKILL.md that is not UTF-8", {{"SKILL.md", "---\nname: demo\xff\n"}},
       "SKILL_MD_UNREADABLE", "Could not read SKILL.md: invalid utf-8 sequence of 1 bytes from index 14"},
      {"a folder named SKILL.md", {{"SKILL.md/", ""}}, "SKILL_MD_UNREADABLE", "Could not read SKILL.md: ", true},
      {"no closing line", {{"SKILL.md", "---\nname: demo\n"}}, "SKILL_MD_FRONTMATTER_MISSING",
       "Invalid frontmatter format"},
      {"a single line of hyphens", {{"SKILL.md", "---"}}, "SKILL_MD_FRONTMATTER_MISSING", "Invalid frontmatter format"},
      {"a byte-order mark first", {{"SKILL.md", "\xEF\xBB\xBF" + good_md}}, "SKILL_MD_FRONTMATTER_MISSING",
       "Invalid frontmatter format"},
      {"a key line without colon", {{"SKILL.md", md_with("name demo")}}, "SKILL_MD_FRONTMATTER_INVALID",
       "Invalid YAML in frontmatter: unsupported syntax"},
      {"an indented line before any key", {{"SKILL.md", md_with("  name: demo\ndescription: d")}},
       "SKILL_MD_FRONTMATTER_INVALID", "Invalid YAML in frontmatter: unsupported syntax"},
      {"unexpected keys", {{"SKILL.md", md_with("name: demo\nversion: 1\nName: demo\ndescription: d")}},
       "SKILL_MD_UNEXPECTED_KEYS",
       "Unexpected key(s) in SKILL.md frontmatter: Name, version. Allowed properties are: allowed-tools, "
       "compatibility, context_policy, description, license, metadata, name"},
      {"an empty block", {{"SKILL.md", "---\n---\nBody\n"}}, "SKILL_MD_NAME_MISSING", "Missing 'name' in frontmatter"},
      {"no description", {{"SKILL.md", md_with("name: demo\n# description: commented out")}},
       "SKILL_MD_DESCRIPTION_MISSING", "Missing 'description' in frontmatter"},
      {"a name of empty quotes", {{"SKILL.md", md_with("name: ''\ndescription: d")}}, "SKILL_MD_NAME_EMPTY",
       "Frontmatter 'name' cannot be empty"},
      {"an upper-case name", {{"SKILL.md", md_with("name: Demo\ndescription: d")}}, "SKILL_MD_NAME_FORMAT",
       "Name 'Demo' must match ^[a-z0-9][a-z0-9_-]{1,63}$"},
      {"a name of 65 letters", {{"SKILL.md", md_with("name: " + std::string(65, 'a') + "\ndescription: d")}},
       "SKILL_MD_NAME_FORMAT", "Name '" + std::string(65, 'a') + "' must match ^[a-z0-9][a-z0-9_-]{1,63}$"},
      {"another skill's name", {{"SKILL.md", md_with("name: other\ndescription: d")}}, "SKILL_MD_NAME_MISMATCH",
       "Frontmatter name 'other' must match skill directory 'demo'"},
      {"a blank description", {{"SKILL.md", md_with("name: demo\ndescription: \"  \"")}},
       "SKILL_MD_DESCRIPTION_EMPTY", "Frontmatter 'description' cannot be empty"},
      {"a folded description keeps its marker", {{"SKILL.md", md_with("name: demo\ndescription: >\n  folded text")}},
       "SKILL_MD_DESCRIPTION_ANGLE_BRACKETS", "Description cannot contain angle brackets (< or >)"},
      {"1025 characters, one of them two bytes",
       {{"SKILL.md", md_with("name: demo\ndescription: \xC3\xA9" + std::string(1024, 'x'))}},
       "SKILL_MD_DESCRIPTION_TOO_LONG", "Description is too long (1025 characters). Maximum is 1024 characters."},
      {"an agents folder before the manifest", {{"SKILL.md", good_md}, {"agents/", ""},
                                               {"skill.manifest.json", R"({"runtime": {}})"}},
       "SKILL_FORBIDDEN_ROOT", "Forbidden root 'agents/'. " + layout_roots},
      {"an empty runtime", {{"SKILL.md", good_md}, {"skill.manifest.json", R"({"runtime": {}})"}},
       "SKILL_MANIFEST_INVALID",
       "skill.manifest.json runtime is empty. Omit the runtime block or declare actual python_version/dependencies."},
      {"output descriptors", {{"SKILL.md", good_md},
                              {"skill.manifest.json", R"({"outputs": [{"name": "report", "format": "pdf"}]})"}},
       "SKILL_MANIFEST_INVALID", "skill.manifest.json field 'outputs' must be an array of strings"},
      {"the first root entry by lower-cased name", {{"SKILL.md", good_md}, {"Zeta.txt", "z"}, {"alpha.bin", "a"}},
       "SKILL_LAYOUT_INVALID",
       "Unsupported root file 'alpha.bin'. Use Markdown for auxiliary docs, or put runtime materials under "
       "references/, scripts/, and assets/."},
  };
  for (const StepCase& c : cases) {
    const ValidationResult result = validate_skill_structure(skill_folder(c.files));
    // These two checks stop the test on failure, because the lines below read errors[0], which
    // must exist.
    ASSERT_FALSE(result.valid) << c.what;
    // Validation stops at the first fault, so a folder with several still yields a single error.
    ASSERT_EQ(result.errors.size(), 1u) << c.what;
    EXPECT_TRUE(result.warnings.empty()) << c.what;
    EXPECT_EQ(result.errors[0].code, c.code) << c.what;
    if (c.message_is_prefix) {
      EXPECT_TRUE(result.errors[0].message.starts_with(c.message)) << c.what << ": " << result.errors[0].message;
    } else {
      EXPECT_EQ(result.errors[0].message, c.message) << c.what;
    }
  }
}

TEST_F(SkillValidator, SoundFoldersPass) {
  // These folders sit on the accepted side of the limits. Quotes around a name are removed and the
  // space in "demo " is trimmed before the comparison. 1023 letters plus one two-byte letter make
  // exactly 1024 characters. Indented lines may continue a description or nest under metadata. At
  // the root, entries with a leading dot, such as .git and .DS_Store, and licence-style files in
  // either case are let through.
  const std::vector<std::map<std::string, std::string>> folders{
      {{"SKILL.md", good_md}},
      {{"SKILL.md", md_with("name: 'demo'\ndescription: d")}},
      {{"SKILL.md", md_with("name: \"demo \"\ndescription: d")}},
      {{"SKILL.md", md_with("name: demo\ndescription: " + std::string(1023, 'x') + "\xC3\xA9")}},
      {{"SKILL.md", md_with("name: demo\ndescription: first\n  second line\nmetadata:\n  owner: me")}},
      {{"SKILL.md", good_md}, {".git/", ""}, {".DS_Store", "x"}, {"README.md", "r"}, {"LICENSE", "l"},
       {"notice.txt", "n"}, {"Copying.md", "c"}, {"references/", ""}, {"scripts/", ""}, {"assets/", ""},
       {"skill.manifest.json", R"({"name": "demo", "runtime": {"python_version": "3.12"}, "tests": ["t"]})"}},
  };
  for (const auto& files : folders) {
    const ValidationResult result = validate_skill_structure(skill_folder(files));
    EXPECT_TRUE(result.valid) << result.to_summary_string();
    // Equality with a default result also rules out warnings, which the valid flag alone would not
    // show.
    EXPECT_EQ(result, ValidationResult{});
  }
}

TEST_F(SkillValidator, SummaryText) {
  EXPECT_EQ(ValidationResult{}.to_summary_string(), "Skill structure is valid.");
  EXPECT_EQ(validate_skill_structure(skill_folder({{"SKILL.md", md_with("name: Demo\ndescription: d")}}))
                .to_summary_string(),
            "Skill structure validation failed:\n[ERROR SKILL_MD_NAME_FORMAT] Name 'Demo' must match "
            "^[a-z0-9][a-z0-9_-]{1,63}$");
  // Warnings leave `valid` true, yet they get a heading of their own and one line each, in the
  // order given.
  ValidationResult warned{.errors = {}, .warnings = {{"W1", "first"}, {"W2", "second"}}, .valid = true};
  EXPECT_EQ(warned.to_summary_string(), "Skill structure passed with warnings:\n[WARN W1] first\n[WARN W2] second");
  // fail() builds a finished result: one error, no warnings, and `valid` false.
  EXPECT_EQ(ValidationResult::fail("C", "m"),
            (ValidationResult{.errors = {{"C", "m"}}, .warnings = {}, .valid = false}));
}

TEST_F(SkillValidator, ManifestChecks) {
  // Where an entry has two faults, the expected text shows the order. A blank dependency is
  // reported even though isolated_env is set, because an isolated environment is only judged once
  // the list itself is sound. With python_version alone there are no dependencies, so isolated_env
  // may not be true.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"[]", "skill.manifest.json must contain a JSON object"},
      {R"({"name": 3})", "skill.manifest.json field 'name' must be a string"},
      {R"({"name": "other"})", "skill.manifest.json name 'other' must match skill directory 'demo'"},
      {R"({"runtime": []})", "skill.manifest.json field 'runtime' must be an object"},
      {R"({"runtime": {"python_version": 3}})", "skill.manifest.json runtime.python_version must be a string"},
      {R"({"runtime": {"dependencies": "x"}})", "skill.manifest.json runtime.dependencies must be an array of strings"},
      {R"({"runtime": {"dependencies": [1]}})", "skill.manifest.json runtime.dependencies must be an array of strings"},
      {R"({"runtime": {"dependencies": [" "], "isolated_env": true}})",
       "skill.manifest.json runtime.dependencies must contain non-empty single-line Python requirement entries"},
      {R"({"runtime": {"dependencies": ["pip install x"]}})",
       "skill.manifest.json runtime.dependencies must contain Python requirement entries, not pip commands"},
      {R"({"runtime": {"isolated_env": "yes", "python_version": "3"}})",
       "skill.manifest.json runtime.isolated_env must be a boolean"},
      {R"({"runtime": {"isolated_env": true, "python_version": "3"}})",
       "skill.manifest.json runtime.isolated_env should only be true when runtime.dependencies is non-empty"},
      {R"({"credentials": "k"})", "skill.manifest.json field 'credentials' must be an array of strings"},
      {R"({"mcp_dependencies": [1]})", "skill.manifest.json field 'mcp_dependencies' must be an array of strings"},
      {"{", "Invalid JSON in skill.manifest.json: "},
  };
  for (const auto& [text, message] : cases) {
    // The folder holds no SKILL.md, so the manifest check works without one. Broken JSON gets its
    // own message here, while the full check reports it earlier, under SKILL_MD_UNREADABLE.
    auto problem = validate_manifest(skill_folder({{"skill.manifest.json", text}}));
    ASSERT_TRUE(problem) << text;
    // Only the start is compared, since the JSON parser's own words follow the last message.
    EXPECT_TRUE(problem->starts_with(message)) << text << ": " << *problem;
  }
  // A blank name counts as not given, and " demo " is trimmed before it is compared with the
  // folder. Unknown keys and a numeric version are let pass.
  for (const char* text : {R"({"name": "  "})", R"({"name": " demo ", "version": 2, "extra": {}})",
                           R"({"runtime": {"dependencies": ["pipx", "pip-tools>=7"], "isolated_env": true}})"}) {
    EXPECT_EQ(validate_manifest(skill_folder({{"skill.manifest.json", text}})), std::nullopt) << text;
  }
  // A skill may have no manifest at all; an empty optional means that no problem was found.
  EXPECT_EQ(validate_manifest(skill_folder({})), std::nullopt);
}

TEST_F(SkillValidator, RequirementEntries) {
  const std::string commands =
      "skill.manifest.json runtime.dependencies must contain Python requirement entries, not pip commands";
  // A command is recognised by whole words, ignoring case and repeated spaces, so "Uv  Pip install
  // x" is caught. "pipx" and "pip-tools" merely begin with the same letters and remain valid
  // requirements.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"requests\nnumpy", "skill.manifest.json runtime.dependencies must contain single-line Python requirement entries"},
      {"-r requirements.txt",
       "skill.manifest.json runtime.dependencies must contain Python requirement entries, not pip options"},
      {"pip install x", commands},
      {"pip3", commands},
      {"Uv  Pip install x", commands},
      {"python3 -m pip install x", commands},
      {"pipx", std::nullopt},
      {"pip-tools", std::nullopt},
      {"requests[socks]>=2; python_version>'3.8'", std::nullopt},
  };
  for (const auto& [entry, expected] : cases) EXPECT_EQ(validate_requirement_entry(entry), expected) << entry;
}

TEST_F(SkillValidator, LegacyManifestAliasesAtTheRoot) {
  const std::string unsupported =
      "Unsupported root file 'Manifest.JSON'. Use Markdown for auxiliary docs, or put runtime materials under "
      "references/, scripts/, and assets/.";
  // Both the name and the content decide. "Manifest.JSON" matches regardless of case, but it
  // counts as an alias only if it holds an object with a known manifest key, such as "name" or
  // "tests". An array, or an object with just "id", falls through to the ordinary unsupported-file
  // message. If skill.manifest.json exists as well, the advice changes from renaming to merging.
  const std::vector<std::pair<std::map<std::string, std::string>, std::string>> cases{
      {{{"Manifest.JSON", R"({"name": "demo"})"}},
       "Legacy manifest alias 'Manifest.JSON' detected. Rename it to 'skill.manifest.json' and rerun validation."},
      {{{"_meta.json", R"({"tests": []})"}, {"skill.manifest.json", "{}"}},
       "Legacy manifest alias '_meta.json' conflicts with 'skill.manifest.json'. Merge it into 'skill.manifest.json' "
       "and remove the alias."},
      {{{"Manifest.JSON", R"([{"name": "demo"}])"}}, unsupported},
      {{{"Manifest.JSON", R"({"id": 1})"}}, unsupported},
      {{{"tools/", ""}},
       "Unsupported root directory 'tools/'. Ostrel skills should use references/, scripts/, and assets/ instead."},
  };
  // The result is an optional, and an empty one never equals a string, so a layout that wrongly
  // passes fails here too.
  for (const auto& [files, message] : cases) EXPECT_EQ(validate_root_layout(skill_folder(files)), message);
  // rfind with position 0 can match only at the very start, which makes this a prefix test. An
  // empty result turns into an empty string and gives npos, not 0.
  EXPECT_EQ(validate_root_layout(root_ / "absent").value_or("").rfind("Could not read skill directory: ", 0),
            0u);
}

}  // namespace
}  // namespace ostrel::skills
