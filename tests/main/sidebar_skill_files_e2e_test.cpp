// The sidebar's skill file tree through the real executable: one fixture
// skill holding every case of the tree, the naming texts and a broken
// manifest.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Expected node for a file. Files carry an empty `children` array instead of leaving the key out,
// and the key order matters because the trees are compared as dumped text.
ordered_json file(const std::string& name, const std::string& path) {
  return {{"name", name}, {"relative_path", path}, {"kind", "file"}, {"children", ordered_json::array()}};
}
// Children are used in the order given; nothing sorts them here, so callers must pass them in the
// order the tree should have.
ordered_json folder(const std::string& name, const std::string& path, ordered_json children) {
  return {{"name", name}, {"relative_path", path}, {"kind", "directory"}, {"children", std::move(children)}};
}

TEST(SidebarSkillFiles, TheTreeOfOneSkillOverTheBridge) {
  TempHome home;
  const fs::path skill = home.user_data_root() / "skills" / "demo";
  write_text(skill / "SKILL.md", "---\nname: demo\ndescription: Demo\n---\n");
  write_text(skill / "skill.manifest.json", "{}");
  // Only four of these may appear: Markdown files whatever the case of the extension, `LICENSE`
  // and `NOTICE.txt`. The script, the data file, `LICENSE.rst`, the dot file and the `agents`
  // folder must all be left out.
  for (const char* root_file : {"README.md", "notes.MD", "LICENSE", "NOTICE.txt", "run.py", "data.json", "LICENSE.rst",
                                ".hidden.md", "agents/prompt.md"}) {
    write_text(skill / root_file, "x");
  }
  // `references` is itself a link to a folder elsewhere.
  const fs::path real_references = home.path() / "real-references";
  write_text(real_references / "guides" / "setup.md", "x");
  write_text(real_references / ".cache" / "a.md", "x");
  // A link is followed when it is the `references` folder itself, so `guides/setup.md` is listed,
  // but the `.cache` folder behind it is not.
  fs::create_directory_symlink(real_references, skill / "references");
  write_text(skill / "scripts" / "run.sh", "x");
  // The backslash is part of the file name here, not a separator. The tree keeps it in `name` but
  // shows it as a slash in `relative_path`, giving `scripts/tool/name.py`.
  write_text(skill / "scripts" / "tool\\name.py", "x");
  write_text(skill / "scripts" / ".git" / "config", "x");
  // Links below a top folder are left out, whether they lead to a file or to a directory. Neither
  // `link-file` nor `link-dir` is in the expected tree.
  fs::create_symlink(skill / "scripts" / "run.sh", skill / "scripts" / "link-file");
  fs::create_directory_symlink(real_references, skill / "scripts" / "link-dir");
  write_text(skill / "assets" / "Zeta" / "x.txt", "x");
  for (const char* asset : {"alpha.md", "A.md", "a.md"}) write_text(skill / "assets" / asset, "x");
  write_text(home.user_data_root() / "skills" / "broken" / "SKILL.md", "---\nname: broken\ndescription: B\n---\n");
  write_text(home.user_data_root() / "skills" / "broken" / "skill.manifest.json", "{");

  // A.md and a.md keep the order the listing gives them.
  ordered_json same_name_files = ordered_json::array();
  // The two names are equal when case is ignored, so sorting cannot decide between them. Directory
  // iteration has no specified order, so it is read from the disk here instead of being written
  // down.
  for (const auto& entry : fs::directory_iterator(skill / "assets")) {
    const std::string name = entry.path().filename();
    if (name == "A.md" || name == "a.md") same_name_files.push_back(file(name, "assets/" + name));
  }
  // `Zeta` goes first because folders come before files, even though its name sorts last.
  ordered_json assets = ordered_json::array({folder("Zeta", "assets/Zeta", {file("x.txt", "assets/Zeta/x.txt")})});
  for (const auto& item : same_name_files) assets.push_back(item);
  // Follows both `a.md` variants because `.` sorts before `l`.
  assets.push_back(file("alpha.md", "assets/alpha.md"));
  // `SKILL.md` and the manifest lead, then the other root files follow without regard to case:
  // `LICENSE`, `notes.MD`, `NOTICE.txt`, `README.md`. The three folders have a fixed order, with
  // `assets` last, not an alphabetical one.
  const ordered_json expected{
      {"skill", "demo"},
      {"source", "user"},
      {"status", "active"},
      {"files",
       {file("SKILL.md", "SKILL.md"), file("skill.manifest.json", "skill.manifest.json"), file("LICENSE", "LICENSE"),
        file("notes.MD", "notes.MD"), file("NOTICE.txt", "NOTICE.txt"), file("README.md", "README.md"),
        folder("references", "references",
               {folder("guides", "references/guides", {file("setup.md", "references/guides/setup.md")})}),
        folder("scripts", "scripts", {file("run.sh", "scripts/run.sh"), file("tool\\name.py", "scripts/tool/name.py")}),
        folder("assets", "assets", assets)}}};

  HeadlessApp app(HeadlessApp::Options{.home = home.path()});
  auto client = connect(app);
  BridgeAnswer tree = client->call("skill_files", {{"name", " demo "}});
  ASSERT_TRUE(tree.ok) << tree.error;
  EXPECT_EQ(tree.value.dump(), expected.dump());
  // The single `x` and the 65 letters use only permitted characters, so they are refused for their
  // length, yet with the same text as `My Skill`.
  for (const std::string& bad : {std::string("My Skill"), std::string("x"), std::string(65, 'a')}) {
    EXPECT_EQ(client->call("skill_files", {{"name", bad}}).error,
              "INVALID_SKILL_NAME: use lowercase letters, numbers, '-' or '_'");
  }
  // A broken manifest fails the whole call instead of giving a partial tree. The second call only
  // runs to print the error if the check fails.
  EXPECT_TRUE(client->call("skill_files", {{"name", "broken"}}).error.starts_with("SKILL_MANIFEST_INVALID: invalid JSON in "))
      << client->call("skill_files", {{"name", "broken"}}).error;
  EXPECT_EQ(app.terminate(), 0);
}

TEST(SidebarSkillFiles, OpenHandsOnlyFilesThatCannotRunToTheOpener) {
  TempHome home;
  // The opener's log is compared with these paths as strings, so links in the temporary home's own
  // path are resolved first.
  const fs::path skill = fs::canonical(home.path()) / "Documents" / "Ostrel" / "skills" / "demo";
  write_text(skill / "SKILL.md", "---\nname: demo\ndescription: Demo\n---\n");
  write_text(skill / "assets" / "manual.pdf", "%PDF-1.4");
  write_text(skill / "scripts" / "run.sh", "echo hi\n");
  write_text(skill / "assets" / "tool", "data");
  // The file has no extension and holds plain data, so the execute bit is the only reason to
  // refuse it. `run.sh` and `start.desktop` are refused without the test setting that bit.
  fs::permissions(skill / "assets" / "tool", fs::perms::owner_exec, fs::perm_options::add);
  write_text(skill / "assets" / "start.desktop", "[Desktop Entry]\n");
  const fs::path opener = home.path() / "opener.sh";
  const fs::path opener_log = home.path() / "opener.log";
  // Stands in for the system opener and appends its arguments as one line per launch. It needs the
  // execute permission set below, and finds the log through `OPENER_LOG` in the application's
  // environment.
  write_text(opener, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$OPENER_LOG\"\n");
  fs::permissions(opener, fs::perms::owner_all);
  HeadlessApp app(HeadlessApp::Options{
      .home = home.path(), .extra_env = {{"OSTREL_OPENER_PROGRAM", opener.string()}, {"OPENER_LOG", opener_log.string()}}});
  auto client = connect(app);
  const std::string refused = "' may run as a program; preview it in the sidebar instead";
  for (const std::string path : {"scripts/run.sh", "assets/tool", "assets/start.desktop"}) {
    EXPECT_EQ(client->call("skill_open_file", {{"name", "demo"}, {"relativePath", path}}).error,
              "SKILL_FILE_OPEN_FORBIDDEN: '" + path + refused);
  }
  // The `references` folder is never created in this test, so the refusal comes from the form of
  // the path and not from a missing file.
  EXPECT_EQ(client->call("skill_open_file", {{"name", "demo"}, {"relativePath", "references"}}).error,
            "SKILL_FILE_PATH_FORBIDDEN: 'references' must include a nested path under references/, scripts/, or assets/");
  for (const std::string path : {"SKILL.md", "assets/manual.pdf"}) {
    BridgeAnswer opened = client->call("skill_open_file", {{"name", "demo"}, {"relativePath", path}});
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_TRUE(opened.value.is_null());
  }
  // The opener is detached: wait for its two lines (the limit only catches hangs).
  std::vector<std::string> lines;
  for (auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       std::chrono::steady_clock::now() < give_up && lines.size() < 2;
       std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    // The log is read afresh on each round, so earlier lines must be cleared or they would be
    // counted twice. Before the opener has created the file, the read simply yields no lines.
    lines.clear();
    std::ifstream in(opener_log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  // The two launches are detached and may write in either order. After sorting, `SKILL.md`
  // precedes `assets` because capitals have lower byte values. Exactly two lines also proves that
  // no refused file reached the opener.
  std::ranges::sort(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{(skill / "SKILL.md").string(), (skill / "assets" / "manual.pdf").string()}));
  EXPECT_EQ(app.terminate(), 0);
}

TEST(SidebarSkillFiles, ReadPreviewsByKindOverTheBridge) {
  TempHome home;
  const fs::path skill = home.user_data_root() / "skills" / "demo";
  write_text(skill / "SKILL.md", "---\nname: demo\ndescription: '  Does X  '\ntags: [a, b]\n---\nBody\n");
  write_text(skill / "skill.manifest.json", "{}");
  write_text(skill / "references" / "guides" / "setup.md", "# Setup\n");
  const std::string accent = "\xc3\xa9";  // é
  // An empty `mime` marks a case that must fail; `kind` then holds the complete error text instead
  // of a preview kind.
  struct Case {
    std::string path;
    std::string bytes;
    std::string kind;  // or the error text
    std::string mime;
  };
  // The explicit length 5 keeps the NUL in the first text. In `cut.txt` the two-byte character
  // starts at offset 8191, so the first 8,192 bytes end in its middle and must still count as
  // text, while the lone `\xe9` is not valid UTF-8. Markdown is accepted at 1,000,000 bytes and
  // fails one byte later, but an image above 8,000,000 bytes turns `binary` without an error.
  const std::vector<Case> cases{
      {"assets/nul-early.txt", std::string("ab\0cd", 5) + std::string(9000, 'x'), "binary", "text/plain"},
      // A NUL after the 8,192 bytes the kind is told from is text like any other byte.
      {"assets/nul-late.txt", std::string(8192, 'x') + std::string(1, '\0'), "text", "text/plain"},
      {"assets/cut.txt", std::string(8191, 'x') + accent + "y", "text", "text/plain"},
      {"assets/latin1.txt", "caf\xe9", "binary", "text/plain"},
      {"assets/exact.md", std::string(1000000, 'x'), "markdown", "text/markdown"},
      {"assets/over.md", std::string(1000001, 'x'), "SKILL_FILE_TOO_LARGE_FOR_PREVIEW: 'assets/over.md' exceeds 1000000 bytes", ""},
      {"assets/big.png", std::string(8000000, 'p'), "image", "image/png"},
      {"assets/bigger.png", std::string(8000001, 'p'), "binary", "image/png"},
      {"assets/Photo.JPG", "jpg", "image", "image/jpeg"},
      {"scripts/Makefile", "all:\n", "text", "application/octet-stream"},
      {"assets/doc.pdf", "%PDF", "binary", "application/pdf"},
      {"notes.md", "", "markdown", "text/markdown"},
  };
  for (const auto& c : cases) write_text(skill / c.path, c.bytes);
  HeadlessApp app(HeadlessApp::Options{.home = home.path()});
  auto client = connect(app);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    BridgeAnswer read = client->call("skill_read", {{"name", "demo"}, {"relativePath", c.path}});
    if (c.mime.empty()) {
      EXPECT_EQ(read.error, c.kind);
      continue;
    }
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.value["preview_kind"], c.kind);
    EXPECT_EQ(read.value["mime_hint"], c.mime);
    EXPECT_EQ(read.value["size_bytes"], c.bytes.size());
    EXPECT_EQ(read.value["can_open_in_system_app"], c.kind == "image" || c.kind == "binary");
    // Only binary files have null content. Images carry theirs, and the empty `notes.md` must
    // answer with content that is not null.
    EXPECT_EQ(read.value["content"].is_null(), c.kind == "binary");
  }
  BridgeAnswer manifest = client->call("skill_read", {{"name", "demo"}, {"relativePath", "skill.manifest.json"}});
  ASSERT_TRUE(manifest.ok) << manifest.error;
  EXPECT_EQ(manifest.value["preview_kind"], "text");
  EXPECT_EQ(manifest.value["mime_hint"], "application/json");
  // The doubled slash is collapsed, as the single one in `file_ref` shows.
  BridgeAnswer guide = client->call("skill_read", {{"name", "demo"}, {"relativePath", "references//guides/setup.md"}});
  ASSERT_TRUE(guide.ok) << guide.error;
  EXPECT_EQ(guide.value["file_ref"], "@skillfs:demo/references/guides/setup.md");
  EXPECT_FALSE(guide.value.contains("frontmatter"));
  BridgeAnswer md = client->call("skill_read", {{"name", "demo"}, {"relativePath", "SKILL.md"}});
  ASSERT_TRUE(md.ok) << md.error;
  // The padded description is trimmed. A field other than name and description goes to `extras`,
  // where the list `[a, b]` becomes a string of compact JSON, hence the escaped quotes.
  EXPECT_EQ(md.value["frontmatter"].dump(),
            R"({"name":"demo","description":"Does X","extras":[{"key":"tags","value":"[\"a\",\"b\"]"}]})");
  // No `run.py` was written, so the path rule must answer before the file is looked for.
  EXPECT_EQ(client->call("skill_read", {{"name", "demo"}, {"relativePath", "run.py"}}).error,
            "SKILL_FILE_PATH_FORBIDDEN: unsupported root file 'run.py'. Use Markdown for auxiliary docs, or put runtime "
            "materials under references/, scripts/, or assets/");
  EXPECT_EQ(app.terminate(), 0);
}

}  // namespace
}  // namespace ostrel::test
