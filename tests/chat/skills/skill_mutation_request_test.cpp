// A create or update turned into one skill change: the path helpers, a
// session folder imported, file patches and where each text came from, the
// removals, and the files SKILL.md names filled from the session.
#include "chat/skills/skill_mutation_request.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/path_handles.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using skills::SkillMutationFile;

// Turns inputs and a temporary session folder into skill change requests, and checks which text
// each file ends up with, where it came from and which error stops the build. Tests write files
// below session_dir, call build(), and read the outcome as plain strings through patches_of() or
// error_of(). Text can be given in the call, read through a source_ref, imported from a folder, or
// found in the session because SKILL.md names it. The request's files and file_origins run in
// parallel, one origin per file.
class SkillMutationRequestBuild : public ::testing::Test {
 protected:
  SkillMutationRequestBuild() {
    // The canonical form has no symlinks left in it, so a resolved path below the folder still
    // starts with session_dir.
    session.session_dir = fs::canonical(test::make_temp_dir());
    // Needs session_dir to be set already, because the handles are synced from the session; the
    // tests then reach the folder as @session/.
    runtime::sync_session_path_handles(session);
  }

  // The default id is blank, which gives no session candidates, so a file named in SKILL.md is not
  // pulled in by accident. Tests that want the whole session folder searched pass std::nullopt.
  std::expected<BuiltSkillMutationRequest, std::string> build(const SkillMutationInputs& inputs,
                                                              std::optional<std::string_view> request_id = "") {
    return build_skill_mutation_request_from_inputs(session, request_id, inputs);
  }
  // Returns "<ok>" for a build that succeeds, so an unexpected success shows up as a plain
  // mismatch and error() is never called on a value.
  std::string error_of(const SkillMutationInputs& inputs) {
    auto built = build(inputs);
    return built ? "<ok>" : built.error();
  }
  void write(const std::string& relative, const std::string& text) {
    test::write_text(session.session_dir / relative, text);
  }

  runtime::SessionState session;
};

// "path=content" per patch with its origin, in request order.
std::vector<std::string> patches_of(const BuiltSkillMutationRequest& built) {
  std::vector<std::string> listed;
  for (std::size_t i = 0; i < built.request.files.size(); ++i) {
    const char* origin = "";
    // at() throws if there are fewer origins than files, which would mean the two lists have
    // drifted apart.
    switch (built.file_origins.at(i)) {
      case SkillFilePatchOrigin::given_content: origin = "given"; break;
      case SkillFilePatchOrigin::source_ref: origin = "source_ref"; break;
      case SkillFilePatchOrigin::source_dir: origin = "source_dir"; break;
      case SkillFilePatchOrigin::session_file: origin = "session_file"; break;
    }
    listed.push_back(built.request.files[i].path + "=" + built.request.files[i].content + " " + origin);
  }
  return listed;
}

TEST(SkillMutationPaths, HintsRemovalsAndStagingPaths) {
  // Blanks and outer slashes go and backslashes turn round, so " /scripts\run.py/ " becomes
  // "scripts/run.py". Inner "./" and "//" stay as they are, and a text with nothing left gives no
  // path.
  const std::vector<std::pair<std::string, std::optional<std::string>>> hints{
      {" /scripts\\run.py/ ", "scripts/run.py"}, {"./a//b", "./a//b"}, {" / ", std::nullopt}, {"", std::nullopt}};
  for (const auto& [text, expected] : hints) EXPECT_EQ(normalize_skill_mutation_path_hint(text), expected) << text;

  struct Removal {
    std::string removal;
    std::string candidate;
    bool matches;
  };
  // A removal covers the path itself and what lies below it, compared by whole folder names:
  // "scripts" takes scripts/run.py but not scripts2/x. Case counts, a blank removal matches
  // nothing, and removing a file does not touch its folder.
  const std::vector<Removal> removals{{"scripts", "scripts/run.py", true},  {"scripts", "scripts2/x", false},
                                      {"/scripts/", "scripts", true},       {"scripts\\b", "scripts/b/c.py", true},
                                      {"SKILL.md", "SKILL.md", true},       {"skill.md", "SKILL.md", false},
                                      {" ", "anything", false},             {"scripts/run.py", "scripts", false}};
  for (const auto& c : removals)
    EXPECT_EQ(skill_remove_path_matches_candidate(c.removal, c.candidate), c.matches) << c.removal << " " << c.candidate;

  const fs::path root = "/data/s1";
  // A file below the session root gives its path relative to the root. The root itself, paths
  // outside it, and the folders tool_results, payload_dumps and skill-drafts give none.
  const std::vector<std::pair<fs::path, std::optional<fs::path>>> staging{
      {root / "work/scripts/run.py", fs::path("work/scripts/run.py")},
      {root / "run.py", fs::path("run.py")},
      {root / "tool_results/x/a.py", std::nullopt},
      {root / "payload_dumps/a.py", std::nullopt},
      {root / "skill-drafts/demo-c1/SKILL.md", std::nullopt},
      {"/data/other/run.py", std::nullopt},
      {root, std::nullopt}};
  for (const auto& [path, expected] : staging)
    EXPECT_EQ(session_skill_staging_relative_path(root, path), expected) << path;
}

TEST_F(SkillMutationRequestBuild, ASessionFolderIsImportedUnderItsRules) {
  write("src/SKILL.md", "---\nname: demo\n---\nfolder text\n");
  write("src/skill.manifest.json", R"({"schema_version": 1})");
  write("src/references/guide.md", "guide");
  write("src/scripts/run.py", "from the folder");
  // The folder also holds scripts/run.py; the content given in the call replaces that copy.
  auto built = build({.source_dir_ref = " @session/src ",
                      .files = std::vector<SkillMutationFile>{{.path = "scripts/run.py", .content = "given"}}});
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(built->request.skill_md, "---\nname: demo\n---\nfolder text\n");
  EXPECT_TRUE(built->request.skill_manifest);
  // SKILL.md and the manifest go into fields of their own, so they do not appear among the file
  // patches.
  EXPECT_EQ(patches_of(*built),
            (std::vector<std::string>{"references/guide.md=guide source_dir", "scripts/run.py=given given"}));
  // Lists imported files only; scripts/run.py is missing because its text was given.
  EXPECT_EQ(built->imported_paths(), (std::vector<std::string>{"references/guide.md"}));

  // A SKILL.md the call gives wins, so an unreadable one in the folder does no harm.
  write("src/SKILL.md", "\xff\xfe");
  built = build({.skill_md = "given doc", .source_dir_ref = "@session/src"});
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(built->request.skill_md, "given doc");

  EXPECT_EQ(error_of({.source_dir_ref = "@session/src"}),
            "SKILL_SOURCE_DIR_TEXT_REQUIRED: 'SKILL.md' from '@session/src' is not a UTF-8 text file. "
            "source_dir_ref only imports UTF-8 text files.");
  // Made readable again, so that the next error comes from the image and not from SKILL.md.
  write("src/SKILL.md", "ok");
  write("src/assets/logo.png", "\x89PNG\xff");
  EXPECT_EQ(error_of({.source_dir_ref = "@session/src"}),
            "SKILL_SOURCE_DIR_BINARY_ASSET_UNSUPPORTED: 'assets/logo.png' from '@session/src' is not a UTF-8 text "
            "file. source_dir_ref only imports UTF-8 text files. Use asset_upload_dir plus upload/copy flows for "
            "binary assets.");
  // A removal covers it, and a blank reference is no import at all.
  EXPECT_TRUE(build({.source_dir_ref = "@session/src", .remove_paths = std::vector<std::string>{"assets"}}));
  built = build({.source_dir_ref = "   "});
  ASSERT_TRUE(built);
  EXPECT_TRUE(built->request.files.empty());
  EXPECT_FALSE(built->request.skill_md);

  // The earlier fault is taken away before the next one is added, as the build reports a single
  // error.
  fs::remove(session.session_dir / "src/assets/logo.png");
  write("src/skill.manifest.json", "{not json");
  // Only the start is compared, because the JSON parser's own message follows it.
  EXPECT_TRUE(error_of({.source_dir_ref = "@session/src"})
                  .starts_with("SKILL_SOURCE_DIR_MANIFEST_INVALID: 'skill.manifest.json' from '@session/src' is not "
                               "valid JSON: "));
  fs::remove(session.session_dir / "src/skill.manifest.json");
  write("src/notes.txt", "a root file");
  // Text alone is not enough: notes.txt is readable, but its place at the root of the skill is
  // refused.
  EXPECT_TRUE(error_of({.source_dir_ref = "@session/src"}).starts_with("SKILL_PATH_FORBIDDEN: "));
  EXPECT_EQ(error_of({.source_dir_ref = "src"}),
            "PATH_HANDLE_REQUIRED: source_dir_ref 'src' must use a handle reference");
  EXPECT_EQ(error_of({.source_dir_ref = "@session/src/SKILL.md"}),
            "SKILL_SOURCE_DIR_REF_INVALID: '@session/src/SKILL.md' resolves to a file; source_dir_ref must point to "
            "a directory");
  write("source_index/x/SKILL.md", "internal");
  // The folder exists and has a SKILL.md, yet source_index is refused even through a proper
  // handle.
  EXPECT_TRUE(error_of({.source_dir_ref = "@session/source_index/x"}).starts_with("SOURCE_INDEX_INTERNAL_ONLY"));
}

TEST_F(SkillMutationRequestBuild, FilePatchesAreCheckedInOrderAndSayWhereTheirTextCameFrom) {
  write("in/run.py", "print('downloaded')");
  write("in/bad.bin", "\xff\xfe");
  fs::create_directories(session.session_dir / "in" / "folder");
  auto patch = [](std::string path, std::optional<std::string> content, std::optional<std::string> source_ref) {
    return SkillMutationFile{.path = std::move(path), .content = std::move(content), .source_ref = std::move(source_ref)};
  };
  struct Case {
    std::vector<SkillMutationFile> files;
    std::string error;
  };
  // Each row breaks one rule, from the patch's shape through the handle to reading the file.
  // Messages quote the trimmed path, so " a.md " is reported as 'a.md'. In the last row the good
  // first patch does not help: one unreadable source fails the whole build.
  const std::vector<Case> cases{
      {{patch("  ", "x", std::nullopt)}, "SKILL_FILE_PATCH_SCHEMA_ERROR: file patch path is required"},
      {{patch("a.md", "x", "@session/in/run.py")},
       "SKILL_FILE_PATCH_SCHEMA_ERROR: file patch 'a.md' cannot include both content and source_ref"},
      {{patch(" a.md ", std::nullopt, std::nullopt)},
       "SKILL_FILE_PATCH_SCHEMA_ERROR: file patch 'a.md' requires content or source_ref"},
      {{patch("a.md", std::nullopt, "  ")}, "SKILL_FILE_PATCH_SCHEMA_ERROR: file patch 'a.md' has empty source_ref"},
      {{patch("a.md", std::nullopt, "in/run.py")},
       "PATH_HANDLE_REQUIRED: file patch source_ref 'in/run.py' must use a handle reference"},
      {{patch("a.md", std::nullopt, "@session/in/folder")},
       "SKILL_FILE_PATCH_SOURCE_REF_INVALID: '@session/in/folder' resolves to a directory; source_ref must point "
       "to a text file"},
      {{patch("ok.md", "fine", std::nullopt), patch("a.md", std::nullopt, "@session/in/bad.bin")},
       "SKILL_FILE_PATCH_SOURCE_READ_FAILED: failed to read '@session/in/bad.bin' for 'a.md': stream did not "
       "contain valid UTF-8"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of({.files = c.files}), c.error) << c.error;

  // Six patches leave four. The second scripts/a.py replaces the text of the first and keeps its
  // place, while the spelling with a backslash stays a separate entry. Its empty content is valid,
  // unlike a missing one. The removal of scripts/b drops scripts/b/c.py but leaves scripts2/x.py.
  auto built = build({.skill_md = "doc",
                      .files = std::vector<SkillMutationFile>{patch("scripts/a.py", "one", std::nullopt),
                                                              patch("scripts\\a.py", "", std::nullopt),
                                                              patch(" scripts/run.py ", std::nullopt, "@session/in/run.py"),
                                                              patch("scripts/a.py", "two", std::nullopt),
                                                              patch("scripts/b/c.py", "c", std::nullopt),
                                                              patch("scripts2/x.py", "x", std::nullopt)},
                      .remove_paths = std::vector<std::string>{"scripts/b", "SKILL.md"}});
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(patches_of(*built), (std::vector<std::string>{"scripts/a.py=two given", "scripts\\a.py= given",
                                                          "scripts/run.py=print('downloaded') source_ref",
                                                          "scripts2/x.py=x given"}));
  EXPECT_FALSE(built->request.skill_md) << "a removal of SKILL.md drops the given text";
  EXPECT_EQ(built->imported_paths(), (std::vector<std::string>{"scripts/run.py"}));
}

TEST_F(SkillMutationRequestBuild, FilesSkillMdNamesAreTakenFromTheOneSessionFileThatFits) {
  const std::string doc = "Run scripts/run.py, then scripts/other.py with references/guide.md.\n";
  // Fits because the session path ends in the named path; the leading "work/" is not carried into
  // the skill.
  write("work/scripts/run.py", "print('run')");
  write("a/scripts/other.py", "first");
  write("b/scripts/other.py", "second");
  write("tool_results/x/references/guide.md", "stored result");
  write("skill-drafts/d/references/guide.md", "draft");
  write("payload_dumps/references/guide.md", "dump");
  auto built = build({.skill_md = doc, .files = std::vector<SkillMutationFile>{{.path = "SKILL.md", .content = doc}}},
                     std::nullopt);
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(patches_of(*built),
            (std::vector<std::string>{"SKILL.md=" + doc + " given", "scripts/run.py=print('run') session_file"}))
      << "two candidates for other.py, none outside the excluded folders for the guide";

  // Named by a patch already, or removed: left alone.
  built = build({.skill_md = doc,
                 .files = std::vector<SkillMutationFile>{{.path = "scripts/run.py", .content = "mine"}},
                 .remove_paths = std::vector<std::string>{"scripts/other.py"}},
                std::nullopt);
  ASSERT_TRUE(built);
  // The patch already supplies scripts/run.py, so the session copy is not added beside it and
  // "mine" stays.
  EXPECT_EQ(patches_of(*built), (std::vector<std::string>{"scripts/run.py=mine given"}));

  // A blank request id gives no candidates.
  built = build({.skill_md = doc}, " ");
  ASSERT_TRUE(built);
  // The first build found scripts/run.py with the same text, so the empty list here comes from the
  // blank id alone.
  EXPECT_TRUE(built->request.files.empty());
}

}  // namespace
}  // namespace ostrel::chat
