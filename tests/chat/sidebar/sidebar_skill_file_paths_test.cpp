// Skill file paths as the sidebar takes them: normalisation, the read rule
// and resolution inside the skill folder, and what may run as a program.
#include "chat/sidebar/sidebar_skill_file_paths.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;

// Feeds raw path strings to resolve_skill_file_read_path against a real skill folder in a
// temporary home, then asks skill_file_may_run_as_program about small files written there. The
// resolver's rows expect either the normalised relative path or the complete error text, so both
// the code and the wording are fixed. The files exist on disk because a missing file and a link
// out of the folder are errors of their own.
TEST(SidebarSkillFilePaths, RelativePathTable) {
  test::TempHome home;
  const fs::path skill = home.path() / "demo";
  test::write_text(skill / "SKILL.md", "x");
  test::write_text(skill / "references" / "guide.md", "x");
  test::write_text(home.path() / "outside.md", "x");
  // The link sits under references/, so its path text alone is acceptable. Only following it shows
  // that the target lies beside the skill folder, not in it.
  fs::create_symlink(home.path() / "outside.md", skill / "references" / "escape.md");
  const std::string code = "SKILL_FILE_PATH_FORBIDDEN: ";
  const std::vector<std::pair<std::string, std::string>> cases{
      {"references/../SKILL.md", code + "path traversal is not allowed (references/../SKILL.md)"},
      {"./SKILL.md", "SKILL.md"},
      {"references//guide.md", "references/guide.md"},
      {" SKILL.md ", "SKILL.md"},
      {".env", code + "hidden paths are not allowed (.env)"},
      {"references/.cache/a.md", code + "hidden paths are not allowed (references/.cache/a.md)"},
      {"/etc/hosts", code + "absolute paths are not allowed"},
      {"  ", code + "empty path"},
      {"./.", code + "empty normalized path"},
      {"references", code + "'references' must include a nested path under references/, scripts/, or assets/"},
      {"agents/prompt.md", code + "agents/** is not readable from sidebar"},
      {"run.py", code + "unsupported root file 'run.py'. Use Markdown for auxiliary docs, or put runtime materials "
                        "under references/, scripts/, or assets/"},
      {"data/x.csv", code + "'data/x.csv' is outside allowed roots"},
      {"references/missing.md", "SKILL_FILE_NOT_FOUND: 'references/missing.md'"},
      {"references/escape.md", code + "'" + (skill / "references" / "escape.md").string() + "' escapes skill root"},
  };
  for (const auto& [raw, expected] : cases) {
    auto resolved = resolve_skill_file_read_path(skill, raw);
    // Success and failure share one expected string, so a path accepted by mistake fails against
    // the error text instead of passing unseen.
    EXPECT_EQ(resolved ? resolved->relative : resolved.error(), expected) << raw;
    if (resolved) {
      // For "references//guide.md" the relative form is "references/guide.md", and the absolute
      // path must be built from that form, not from the raw text.
      EXPECT_EQ(resolved->absolute, skill / resolved->relative);
    }
  }
}

TEST(SidebarSkillFilePaths, WhatMayRunAsAProgram) {
  test::TempHome home;
  const auto file = [&](const std::string& name, const std::string& text) {
    test::write_text(home.path() / name, text);
    return home.path() / name;
  };
  // Neither the name nor the text marks this file as a program, so the execute bit added next is
  // the one thing that can make the answer true.
  const fs::path tool = file("tool", "data");
  fs::permissions(tool, fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_TRUE(skill_file_may_run_as_program(tool));
  EXPECT_TRUE(skill_file_may_run_as_program(file("start.desktop", "[Desktop Entry]")));
  // The text has no "#!" line, so the extension must decide, whatever its case.
  EXPECT_TRUE(skill_file_may_run_as_program(file("run.SH", "echo")));
  EXPECT_TRUE(skill_file_may_run_as_program(file("script", "#!/bin/sh\n")));
  // The literal is split because E is a hex digit: written as one piece, the escape would take it
  // in as well.
  EXPECT_TRUE(skill_file_may_run_as_program(file("program", "\x7f" "ELF....")));
  EXPECT_FALSE(skill_file_may_run_as_program(file("SKILL.md", "---\nname: x\n---\n")));
  EXPECT_FALSE(skill_file_may_run_as_program(file("manual.pdf", "%PDF-1.4")));
  // An empty file has no leading bytes to inspect and must still get a plain false.
  EXPECT_FALSE(skill_file_may_run_as_program(file("empty.txt", "")));
}

}  // namespace
}  // namespace ostrel::chat
