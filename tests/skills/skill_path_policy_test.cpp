// Where a skill-relative path belongs and which purposes may use it: every
// class against every access mode with the exact refusal texts, the
// auxiliary document names, script-like names and the phrase builders.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "skills/skill_manager.hpp"
#include "skills/skill_path_policy.hpp"

namespace ostrel::skills {
namespace {

using Class = SkillRelativePathClass;
using Mode = SkillPathAccessMode;

// Checks two functions against one table: classify_skill_relative_path names the class of a path,
// and validate_skill_relative_path_access returns that class or a refusal for a given access mode.
// The order of the modes in this array is also the order of the outcome columns, so a mode may not
// be moved here without moving its column in each row. Smaller tests then cover odd spellings,
// auxiliary document names, script extensions and the phrase that the refusals quote.
constexpr std::array<Mode, 4> modes{Mode::Package, Mode::FileRead, Mode::MutationWrite, Mode::MutationRemove};

// A row carries the path as the caller would pass it, since several refusals quote it back, and
// one class that holds for all four modes.
struct AccessCase {
  const char* path;
  Class path_class;
  // Per mode in the order of `modes`: empty when allowed, else the refusal.
  std::array<const char*, 4> outcome;
};

// Marks an allowed access. The loop compares text and not pointers, so any empty literal would do.
const char* const ok = "";

TEST(SkillPathPolicy, EveryClassAgainstEveryAccessMode) {
  const std::vector<AccessCase> cases{
      {"SKILL.md", Class::SkillMd, {ok, ok, "SKILL_PATH_FORBIDDEN: use 'skill_md' for SKILL.md updates", ok}},
      {"skill.manifest.json", Class::Manifest,
       {ok, ok, "SKILL_PATH_FORBIDDEN: use 'skill_manifest' for skill.manifest.json updates", ok}},
      {"README.md", Class::AuxiliaryRootDoc,
       {ok, ok, "SKILL_PATH_FORBIDDEN: root auxiliary docs are read-only; use remove_paths to delete them", ok}},
      {"scripts", Class::ResourceRoot,
       {"SKILL_PACKAGE_PATH_FORBIDDEN: 'scripts' must target a nested path under references/, scripts/, or assets/",
        "SKILL_FILE_PATH_FORBIDDEN: 'scripts' must include a nested path under references/, scripts/, or assets/",
        "SKILL_PATH_FORBIDDEN: 'scripts' must target a nested path under references/, scripts/, or assets/",
        "SKILL_PATH_FORBIDDEN: 'scripts' must target a nested path under references/, scripts/, or assets/"}},
      // A trailing separator is ignored, but the message quotes the path as given.
      {"assets/", Class::ResourceRoot,
       {"SKILL_PACKAGE_PATH_FORBIDDEN: 'assets/' must target a nested path under references/, scripts/, or assets/",
        "SKILL_FILE_PATH_FORBIDDEN: 'assets/' must include a nested path under references/, scripts/, or assets/",
        "SKILL_PATH_FORBIDDEN: 'assets/' must target a nested path under references/, scripts/, or assets/",
        "SKILL_PATH_FORBIDDEN: 'assets/' must target a nested path under references/, scripts/, or assets/"}},
      {"scripts/run.py", Class::ResourceFile, {ok, ok, ok, ok}},
      {"references/deep/guide.md", Class::ResourceFile, {ok, ok, ok, ok}},
      {"agents", Class::Agents,
       {"SKILL_PACKAGE_PATH_FORBIDDEN: agents/** is not allowed in skill packages",
        "SKILL_FILE_PATH_FORBIDDEN: agents/** is not readable from sidebar",
        "SKILL_PATH_FORBIDDEN: agents/** cannot be modified", "SKILL_PATH_FORBIDDEN: agents/** cannot be modified"}},
      {"agents/reviewer.md", Class::Agents,
       {"SKILL_PACKAGE_PATH_FORBIDDEN: agents/** is not allowed in skill packages",
        "SKILL_FILE_PATH_FORBIDDEN: agents/** is not readable from sidebar",
        "SKILL_PATH_FORBIDDEN: agents/** cannot be modified", "SKILL_PATH_FORBIDDEN: agents/** cannot be modified"}},
      {"notes.txt", Class::Other,
       {ok,
        "SKILL_FILE_PATH_FORBIDDEN: unsupported root file 'notes.txt'. Use Markdown for auxiliary docs, or put "
        "runtime materials under references/, scripts/, or assets/",
        "SKILL_PATH_FORBIDDEN: unsupported root file 'notes.txt'. Use Markdown for auxiliary docs, or put runtime "
        "materials under references/, scripts/, or assets/",
        "SKILL_PATH_FORBIDDEN: unsupported root file 'notes.txt'. Use Markdown for auxiliary docs, or put runtime "
        "materials under references/, scripts/, or assets/"}},
      {"docs/README.md", Class::Other,
       {ok, "SKILL_FILE_PATH_FORBIDDEN: 'docs/README.md' is outside allowed roots",
        "SKILL_PATH_FORBIDDEN: 'docs/README.md' is outside allowed roots",
        "SKILL_PATH_FORBIDDEN: 'docs/README.md' is outside allowed roots"}},
      // The backslash is no separator: one root file, shown with "/".
      {"scripts\\run.py", Class::Other,
       {ok,
        "SKILL_FILE_PATH_FORBIDDEN: unsupported root file 'scripts/run.py'. Use Markdown for auxiliary docs, or put "
        "runtime materials under references/, scripts/, or assets/",
        "SKILL_PATH_FORBIDDEN: unsupported root file 'scripts/run.py'. Use Markdown for auxiliary docs, or put "
        "runtime materials under references/, scripts/, or assets/",
        "SKILL_PATH_FORBIDDEN: unsupported root file 'scripts/run.py'. Use Markdown for auxiliary docs, or put "
        "runtime materials under references/, scripts/, or assets/"}},
      {"Scripts/run.py", Class::Other,
       {ok, "SKILL_FILE_PATH_FORBIDDEN: 'Scripts/run.py' is outside allowed roots",
        "SKILL_PATH_FORBIDDEN: 'Scripts/run.py' is outside allowed roots",
        "SKILL_PATH_FORBIDDEN: 'Scripts/run.py' is outside allowed roots"}},
      {"", Class::InvalidRoot,
       {"SKILL_PACKAGE_PATH_FORBIDDEN: invalid path root", "SKILL_FILE_PATH_FORBIDDEN: invalid root ()",
        "SKILL_PATH_FORBIDDEN: invalid path root", "SKILL_PATH_FORBIDDEN: invalid path root"}},
      {"/etc/x", Class::InvalidRoot,
       {"SKILL_PACKAGE_PATH_FORBIDDEN: invalid path root", "SKILL_FILE_PATH_FORBIDDEN: invalid root (/etc/x)",
        "SKILL_PATH_FORBIDDEN: invalid path root", "SKILL_PATH_FORBIDDEN: invalid path root"}},
      {"./SKILL.md", Class::InvalidRoot,
       {"SKILL_PACKAGE_PATH_FORBIDDEN: invalid path root", "SKILL_FILE_PATH_FORBIDDEN: invalid root (./SKILL.md)",
        "SKILL_PATH_FORBIDDEN: invalid path root", "SKILL_PATH_FORBIDDEN: invalid path root"}},
      {"../x", Class::InvalidRoot,
       {"SKILL_PACKAGE_PATH_FORBIDDEN: invalid path root", "SKILL_FILE_PATH_FORBIDDEN: invalid root (../x)",
        "SKILL_PATH_FORBIDDEN: invalid path root", "SKILL_PATH_FORBIDDEN: invalid path root"}},
  };
  for (const AccessCase& c : cases) {
    // The class does not depend on the mode, so it is checked once per path; the loop then expects
    // the same class back from each allowed access.
    EXPECT_EQ(classify_skill_relative_path(c.path), c.path_class) << c.path;
    for (std::size_t m = 0; m < modes.size(); ++m) {
      auto decided = validate_skill_relative_path_access(c.path, modes[m]);
      if (std::string(c.outcome[m]).empty()) {
        // ASSERT is needed here because the next line dereferences the result, which is valid only
        // if it holds a value. The refusal branch does the same before it reads error(). A failure
        // ends the whole test, so later rows are not tried.
        ASSERT_TRUE(decided) << c.path << " mode " << m << ": " << decided.error();
        EXPECT_EQ(*decided, c.path_class) << c.path;
      } else {
        ASSERT_FALSE(decided) << c.path << " mode " << m;
        EXPECT_EQ(decided.error(), c.outcome[m]) << c.path << " mode " << m;
      }
    }
  }
}

TEST(SkillPathPolicy, ClassesLookAtTheFirstComponentOnly) {
  // SKILL.md is matched in its exact case: "skill.md" is merely a Markdown document at the root.
  // "SKILL.md/x" is no skill file either, because a second component follows. Empty and "."
  // components do not count as nesting, so "scripts//run.py" is a resource file while "scripts/."
  // is still the bare root.
  const std::vector<std::pair<const char*, Class>> cases{
      {"skill.md", Class::AuxiliaryRootDoc}, {"Skill.md", Class::AuxiliaryRootDoc},
      {"LICENSE", Class::AuxiliaryRootDoc},  {"scripts//run.py", Class::ResourceFile},
      {"scripts/./", Class::ResourceRoot},   {"scripts/.", Class::ResourceRoot},
      {"docs/x", Class::Other},              {"SKILL.md/x", Class::Other},
      {".", Class::InvalidRoot},             {"..", Class::InvalidRoot},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(classify_skill_relative_path(path), expected) << path;
}

TEST(SkillPathPolicy, AuxiliaryRootDocumentNames) {
  // Two rules meet here. Any name ending in .md counts, in any case, even ".md" alone. The bases
  // license, notice and copying also count without an extension, and License.txt shows that .txt
  // is accepted too.
  for (const char* name : {"README.md", "guide.MD", ".md", "LICENSE", "License.txt", "NOTICE.md", "copying", "Notice"}) {
    EXPECT_TRUE(is_auxiliary_root_doc_name(name)) << name;
  }
  // README.txt fails because readme is not one of the bases and only .md would admit it. In
  // "notice.md.bak" the last extension decides, and "licenses" shows that a base must match as a
  // whole.
  for (const char* name : {"license.rst", "README.txt", "changelog", "licenses", "md", "notice.md.bak"}) {
    EXPECT_FALSE(is_auxiliary_root_doc_name(name)) << name;
  }
  EXPECT_TRUE(auxiliary_doc_base_matches("license.txt", "license"));
  EXPECT_FALSE(auxiliary_doc_base_matches("license.rst", "license"));
}

TEST(SkillPathPolicy, ScriptLikePathsByExtensionInAnyCase) {
  // The last extension decides, so "archive.tar.py" is a script although another extension stands
  // before it.
  for (const char* path : {"tool.PY", "x.Ts", "run.sh", "a/b/c.js", "archive.tar.py"}) {
    EXPECT_TRUE(SkillManager::is_script_like_path(path)) << path;
  }
  // Near misses: ".sh" is a name without an extension, "dir.py/readme" has the extension on the
  // folder and not on the file, and "x." ends in a bare dot. The last one has a byte outside
  // ASCII, which the comparison in any case must cope with and not match.
  for (const char* path : {"x.pyc", "run", ".sh", "dir.py/readme", "x.", "x.p\xff"}) {
    EXPECT_FALSE(SkillManager::is_script_like_path(path)) << path;
  }
}

TEST(SkillPathPolicy, DisplayItemsJoinWithOr) {
  // An empty list gives an empty string, and two items are joined without a comma. From three on,
  // each item but the last is followed by a comma, the one before "or" included.
  EXPECT_EQ(join_display_items_with_or({}), "");
  EXPECT_EQ(join_display_items_with_or({"a"}), "a");
  EXPECT_EQ(join_display_items_with_or({"a", "b"}), "a or b");
  EXPECT_EQ(join_display_items_with_or({"a", "b", "c", "d"}), "a, b, c, or d");
  // The same words stand in the refusals of the access table, so changing the roots or their order
  // changes those texts as well.
  EXPECT_EQ(allowed_root_targets_phrase(), "references/, scripts/, or assets/");
}

}  // namespace
}  // namespace ostrel::skills
