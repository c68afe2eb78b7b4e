// The runnable scripts of a skill folder on disk: which files count, their
// runners, and the ids of colliding names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/skill_script_ids.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::runtime {
namespace {

namespace fs = std::filesystem;

// Flattens each script to "path id runner", so one comparison covers all three as well as the
// order of the scan.
std::vector<std::string> listed(const fs::path& skill_dir) {
  std::vector<std::string> lines;
  for (const auto& s : collect_runnable_skill_scripts(skill_dir))
    lines.push_back(s.relative_path + " " + s.id + (s.runner == SkillScriptRunnerKind::node ? " node" : " python"));
  return lines;
}

TEST(RunnableSkillScripts, TheScanListsRunnableFilesWithDistinctIds) {
  const auto root = test::make_temp_dir();
  const auto dir = root / "demo";
  // Five of these thirteen names must not be listed: two with other extensions, the bare ".py",
  // the one under __pycache__ and the .pyc file.
  for (auto name : {"convert.js", "convert.py", "a-b.py", "a_b.py", "Convert PDF.py", "utils/run-me.mjs", "tool.PY",
                    "README.md", "x.sh", ".py", "lib/__pycache__/x.py", "x.pyc", "__init__.py"})
    test::write_text(dir / "scripts" / name, "x");
  test::write_text(root / "outside.py", "x");
  // A script that is itself a link is skipped, even though its target is a .py file.
  fs::create_symlink(root / "outside.py", dir / "scripts" / "linked.py");
  // Paths are in byte order, so "C" comes before "_" and "_" before "a". Both a-b and a_b reduce
  // to a_b, so each takes its extension, and the second still collides and gets _2.
  EXPECT_EQ(listed(dir), (std::vector<std::string>{
                             "scripts/Convert PDF.py convert_pdf python",
                             "scripts/__init__.py init python",
                             "scripts/a-b.py a_b_py python",
                             "scripts/a_b.py a_b_py_2 python",
                             "scripts/convert.js convert_js node",
                             "scripts/convert.py convert_py python",
                             "scripts/tool.PY tool python",
                             "scripts/utils/run-me.mjs utils_run_me node",
                         }));

  // A scripts folder that is a link to a folder is scanned; a file named scripts gives nothing.
  const auto linked = root / "linked";
  // Creating a link does not create its parent folder, so that comes first.
  fs::create_directories(linked);
  fs::create_directory_symlink(dir / "scripts", linked / "scripts");
  EXPECT_EQ(listed(linked).size(), 8u);
  test::write_text(root / "file" / "scripts", "x");
  EXPECT_TRUE(listed(root / "file").empty());
  EXPECT_TRUE(listed(root / "missing").empty());
  fs::remove_all(root);
}

TEST(RunnableSkillScripts, LookupById) {
  const auto root = test::make_temp_dir();
  for (auto name : {"convert.js", "convert.py", "Convert PDF.py", "utils/run-me.mjs"}) {
    test::write_text(root / "scripts" / name, "x");
  }
  // An id can depend on the neighbouring files, as with convert_js and convert_py, so lookup must
  // number the same set of scripts as the scan. The query is trimmed first.
  for (const auto& script : collect_runnable_skill_scripts(root)) {
    auto found = find_runnable_skill_script_by_id(root, "  " + script.id + "\t");
    ASSERT_TRUE(found) << script.id;
    EXPECT_EQ(*found, script);
  }
  // Case counts: the id is convert_py, so "Convert_py" finds nothing.
  for (const char* id : {"Convert_py", "", "   ", "missing"}) {
    EXPECT_EQ(find_runnable_skill_script_by_id(root, id), std::nullopt) << id;
  }
  fs::remove_all(root);
}

TEST(RunnableSkillScripts, SupportedPaths) {
  EXPECT_FALSE(is_supported_skill_script_relative_path("scripts"));
  EXPECT_TRUE(is_supported_skill_script_relative_path("scripts/x.py"));
  EXPECT_FALSE(is_supported_skill_script_relative_path("scripts/x.sh"));
  EXPECT_FALSE(is_supported_skill_script_relative_path("references/x.py"));
  // The ".." is refused although the text starts with scripts/, because the path leads out of that
  // folder.
  EXPECT_FALSE(is_supported_skill_script_relative_path("scripts/../x.py"));
}

}  // namespace
}  // namespace ostrel::runtime
