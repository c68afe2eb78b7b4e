// The resource inventory of skill folders built on disk: which files are
// listed, in which order, with which ids, MIME types, actions and script
// facts, and the JSON both writers give.
#include "skills/skill_resource_snapshot.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "infra/hashing.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

// One line per record: id, relative path, MIME type, action names, script facts.
std::vector<std::string> summary(const std::vector<SkillResourceSnapshot>& resources) {
  // Keeps the order of the inventory, so comparing these lines checks the sorting as well as the
  // contents.
  std::vector<std::string> lines;
  for (const auto& r : resources) {
    std::string line = r.resource_id + " " + r.relative_path + " " + r.mime + " [";
    // The later action names bring their own leading comma, so the brackets read well only if read
    // comes first. The expected lists have it for each record.
    if (r.actions.read_resource) line += "read";
    if (r.actions.materialize_resource) line += ",materialize";
    if (r.actions.run_script) line += ",run:" + r.actions.run_script->script_id.value_or("?");
    line += "]";
    // Script facts appear only for a record with a script id. A "?" would show an id without a
    // runner, which keeps a half-filled record visible in the comparison.
    if (r.script_id) line += " " + *r.script_id + "/" + r.runner.value_or("?");
    lines.push_back(line);
  }
  return lines;
}

TEST(SkillResourceInventory, ListsTheSkillFilesOfEachKindInOrder) {
  // make receives a skill folder that already holds SKILL.md and adds the files of its case, which
  // is why each expected list starts with that document.
  struct Case {
    std::string label;
    std::function<void(const fs::path&)> make;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"only SKILL.md", [](const fs::path&) {}, {"demo:skill_md:SKILL.md SKILL.md text/markdown [read]"}},
      {"a nested reference",
       [](const fs::path& dir) { test::write_text(dir / "references" / "sub" / "a.md", "a"); },
       {"demo:skill_md:SKILL.md SKILL.md text/markdown [read]",
        "demo:reference:sub/a.md references/sub/a.md text/markdown [read]"}},
      {"an asset with a capital extension",
       [](const fs::path& dir) { test::write_text(dir / "assets" / "logo.PNG", "png"); },
       {"demo:skill_md:SKILL.md SKILL.md text/markdown [read]",
        "demo:asset:logo.PNG assets/logo.PNG image/png [read,materialize]"}},
      {"scripts, runnable or not, and byte-code left out",
       [](const fs::path& dir) {
         // A shell script is listed and can be read, but it gets no script id, runner or run
         // action.
         test::write_text(dir / "scripts" / "tool.sh", "echo");
         // The script id is the file name without its extension, and .py selects the python
         // runner.
         test::write_text(dir / "scripts" / "run.py", "print()");
         // The extension alone would make this a runnable script; it is the __pycache__ folder
         // that keeps it out. The same folder name is also skipped under references.
         test::write_text(dir / "scripts" / "__pycache__" / "run.cpython-311.py", "x");
         test::write_text(dir / "scripts" / "old.pyc", "x");
         test::write_text(dir / "references" / "__pycache__" / "a.md", "x");
       },
       {"demo:skill_md:SKILL.md SKILL.md text/markdown [read]",
        "demo:script:run.py scripts/run.py text/x-python [read,run:run] run/python",
        "demo:script:tool.sh scripts/tool.sh application/octet-stream [read]"}},
      {"links inside a kind folder are not listed",
       [](const fs::path& dir) {
         test::write_text(dir / "assets" / "real.png", "png");
         // Only the real file may be listed; following the link would show the same image under a
         // second id.
         fs::create_symlink(dir / "assets" / "real.png", dir / "assets" / "link.png");
         fs::create_directories(dir / "elsewhere");
         // The parent of the directory link must exist, since creating a link does not create
         // folders. The folder elsewhere is no resource kind, so b.md could only appear through
         // that link.
         fs::create_directories(dir / "references");
         test::write_text(dir / "elsewhere" / "b.md", "b");
         fs::create_directory_symlink(dir / "elsewhere", dir / "references" / "linked");
       },
       {"demo:skill_md:SKILL.md SKILL.md text/markdown [read]",
        "demo:asset:real.png assets/real.png image/png [read,materialize]"}},
      {"byte order, capitals first, and other top-level files left out",
       [](const fs::path& dir) {
         // Written in mixed order so that the sorting shows. Kinds come first, then bytes within a
         // kind: "B" is 0x42 and "a" is 0x61, so B.md comes before a.md. README.md and agents/x.md
         // belong to no kind.
         for (auto name : {"references/b.md", "references/B.md", "references/a.md", "assets/a.png", "assets/Z.png",
                           "skill.manifest.json", "README.md", "agents/x.md"})
           test::write_text(dir / name, "{}");
         // A name that is not valid UTF-8 is left out of the inventory, and the other references
         // are still listed.
         test::write_text(dir / "references" / "\xff.md", "not a UTF-8 name");
       },
       {"demo:skill_md:SKILL.md SKILL.md text/markdown [read]",
        "demo:manifest:skill.manifest.json skill.manifest.json application/json [read]",
        "demo:reference:B.md references/B.md text/markdown [read]",
        "demo:reference:a.md references/a.md text/markdown [read]",
        "demo:reference:b.md references/b.md text/markdown [read]",
        "demo:asset:Z.png assets/Z.png image/png [read,materialize]",
        "demo:asset:a.png assets/a.png image/png [read,materialize]"}},
  };
  for (const auto& c : cases) {
    // The skill folder sits one level below the temporary one, so the cleanup at the end of the
    // loop removes the parent.
    const auto dir = test::make_temp_dir() / "demo";
    test::write_text(dir / "SKILL.md", "# Demo\n");
    c.make(dir);
    EXPECT_EQ(summary(collect_skill_resources_for_snapshot("demo", dir, "@skillfs:demo")), c.expected) << c.label;
    fs::remove_all(dir.parent_path());
  }
}

// Covers links that are followed, a file that cannot be read and a folder that does not exist. The
// order is the document, then the manifest, then the reference.
TEST(SkillResourceInventory, PathsSizesAndHashesComeFromTheFilesOnDisk) {
  const auto root = test::make_temp_dir();
  const auto dir = root / "demo";
  test::write_text(root / "outside" / "real.md", "# Real skill text\n");
  fs::create_directories(dir / "references" / "sub");
  // SKILL.md itself may be a link, unlike files inside the kind folders. Size and hash are those
  // of the target: "# Real skill text" is 17 bytes and the newline makes 18.
  fs::create_symlink(root / "outside" / "real.md", dir / "SKILL.md");
  test::write_text(dir / "references" / "sub" / "a.md", "abc");
  // A regular file whose bytes cannot be read.
  fs::create_symlink("/proc/self/mem", dir / "skill.manifest.json");

  auto resources = collect_skill_resources_for_snapshot("demo", dir, "@skillfs:demo");
  ASSERT_EQ(resources.size(), 3u);
  EXPECT_EQ(resources[0].size_bytes, 18u);
  EXPECT_EQ(resources[0].content_sha256, infra::sha256_hex("# Real skill text\n"));
  EXPECT_EQ(resources[1].kind, "manifest");
  // An unreadable file stays in the inventory with an empty hash, so a caller must not take the
  // hash as always present.
  EXPECT_EQ(resources[1].content_sha256, "");
  // The reference is the handle plus the path relative to the skill folder, so no disk path
  // appears in it.
  EXPECT_EQ(resources[2].path_ref, "@skillfs:demo/references/sub/a.md");
  EXPECT_EQ(resources[2].content_sha256, infra::sha256_hex("abc"));
  EXPECT_EQ(resources[2].size_bytes, 3u);

  // A missing skill folder gives an empty list and no exception.
  EXPECT_TRUE(collect_skill_resources_for_snapshot("demo", root / "missing", "@skillfs:demo").empty());
  fs::remove_all(root);
}

TEST(SkillResourceInventory, IdsAndRanksFollowTheKind) {
  EXPECT_EQ(skill_resource_id("demo", "script", "scripts/run.py"), "demo:script:run.py");
  EXPECT_EQ(skill_resource_id("demo", "reference", "references/guides/intro.md"), "demo:reference:guides/intro.md");
  // Only the folder that belongs to the kind is cut from the id. An asset under references/ keeps
  // its whole path, while the reference above loses "references/" and keeps "guides/".
  EXPECT_EQ(skill_resource_id("demo", "asset", "references/x.png"), "demo:asset:references/x.png");
  EXPECT_EQ(skill_resource_id("demo", "manifest", "skill.manifest.json"), "demo:manifest:skill.manifest.json");
  EXPECT_EQ(kind_rank("skill_md"), 0u);
  EXPECT_EQ(kind_rank("script"), 4u);
  // An unknown kind gets a rank above the known ones checked here, so it sorts after them.
  EXPECT_EQ(kind_rank("other"), 9u);
}

TEST(SkillResourceInventory, TheJsonOfAnInventoryWithAPolicyAndARunnableScript) {
  const auto root = test::make_temp_dir();
  const auto dir = root / "demo";
  test::write_text(dir / "SKILL.md", "Always read references/guide.md first.\n");
  test::write_text(dir / "references" / "guide.md", "g");
  test::write_text(dir / "scripts" / "run.mjs", "r");
  auto resources = collect_skill_resources_for_snapshot("demo", dir, "@skillfs:demo");
  ASSERT_EQ(resources.size(), 3u);

  const std::string skill_md = "Always read references/guide.md first.\n";
  const std::string skill_md_hash = infra::sha256_hex(skill_md);
  // The text form is compared character by character, so the order of the keys is part of the
  // contract. A resource without a policy, script id or runner leaves those keys out instead of
  // writing null.
  EXPECT_EQ(snapshot_json_text(resources[0]),
            R"({"resource_id":"demo:skill_md:SKILL.md","kind":"skill_md","relative_path":"SKILL.md",)"
            R"("path_ref":"@skillfs:demo/SKILL.md","content_sha256":")" + skill_md_hash +
                R"(","size_bytes":)" + std::to_string(skill_md.size()) + R"(,"mime":"text/markdown","actions":{"read_resource":{"tool":"skills",)"
                R"("action":"read_resource","resource_id":"demo:skill_md:SKILL.md","name":"demo"}}})");
  EXPECT_EQ(snapshot_json_text(*resources[1].use_policy),
            R"({"requirement":"required","enforce_before":["pre_step"],"source":"skill_md","source_line":1})");

  // The value form is compared as JSON. The .mjs extension gives the node runner, and the run
  // action repeats the script id next to the fields it shares with the read action.
  const infra::Json expected_script = {
      {"resource_id", "demo:script:run.mjs"},
      {"kind", "script"},
      {"relative_path", "scripts/run.mjs"},
      {"path_ref", "@skillfs:demo/scripts/run.mjs"},
      {"content_sha256", infra::sha256_hex("r")},
      {"size_bytes", 1},
      {"mime", "text/javascript"},
      {"script_id", "run"},
      {"runner", "node"},
      {"actions",
       {{"read_resource", {{"tool", "skills"}, {"action", "read_resource"}, {"resource_id", "demo:script:run.mjs"}, {"name", "demo"}}},
        {"run_script",
         {{"tool", "skills"}, {"action", "run_script"}, {"resource_id", "demo:script:run.mjs"}, {"name", "demo"}, {"script_id", "run"}}}}},
  };
  EXPECT_EQ(snapshot_json_value(resources[2]), expected_script);
  // The same policy as in the text form above, so both writers are held to the same fields;
  // enforce_before stays an array even with one entry.
  EXPECT_EQ(snapshot_json_value(resources[1])["use_policy"],
            (infra::Json{{"requirement", "required"}, {"enforce_before", {"pre_step"}}, {"source", "skill_md"}, {"source_line", 1}}));
  // With no action set the result is an empty object, not null.
  EXPECT_EQ(snapshot_json_text(SkillResourceActionsSnapshot{}), "{}");
  fs::remove_all(root);
}

}  // namespace
}  // namespace ostrel::skills
