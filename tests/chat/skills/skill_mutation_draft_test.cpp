// The draft of a skill change on disk: its folder name, its entries, its
// metadata written last, the replaced earlier draft and the refused paths.
#include "chat/skills/skill_mutation_draft.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skill_flow_fixture.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// Calls persist_skill_mutation_draft on the fixture's session, then compares the returned record
// with what lies under skill-drafts in the session folder. The folder name is formed from the
// skill and the call id, so two calls with the same pair meet in one folder; the tests use this to
// tell when an earlier draft is kept and when it is replaced. The class adds nothing to the shared
// fixture and only gives the group its name.
class SkillMutationDraft : public test::SkillFlowTest {};

TEST_F(SkillMutationDraft, TheWholeChangeIsWrittenWithItsMetadataLast) {
  skills::SkillMutationRequest request;
  request.skill_md = "---\nname: demo\n---\n";
  request.skill_manifest = skills::SkillManifestDocument::read_from_json_value(Json::parse(R"({"version": "1"})")).value();
  // "./scripts/a.py" and "scripts/a.py" are two spellings of one file, and " SKILL.md " carries
  // spaces and collides with the text set above. The order of the list matters, because later
  // entries overwrite earlier ones.
  request.files = {{"./scripts/a.py", "print(1)\n"}, {" SKILL.md ", "from a patch"}, {"scripts/a.py", "print(2)\n"}};
  request.remove_paths = {"old.txt"};

  // The call id has spaces around it and a slash inside. The spaces are trimmed in both results
  // below, but only the folder name turns the slash into an underscore, so it stays a single path
  // component; attempt_id keeps "call/1".
  const auto draft = persist_skill_mutation_draft(session, "r1", " call/1 ", "update", "demo", request);
  ASSERT_TRUE(draft) << draft.error();
  EXPECT_EQ(draft->draft_ref, "demo-call_1");
  EXPECT_EQ(draft->attempt_id, "call/1");
  EXPECT_EQ(draft->mutation_key, "update:demo");
  // The patch of SKILL.md is trimmed and not listed a second time. The two spellings of a.py are
  // compared as text, so both stay: four planned paths for three files on disk.
  EXPECT_EQ(draft->planned_paths,
            (std::vector<std::string>{"SKILL.md", "skill.manifest.json", "./scripts/a.py", "scripts/a.py"}));
  const fs::path entries = session.session_dir / "skill-drafts" / "demo-call_1" / "entries";
  EXPECT_EQ(draft->draft_dir, entries.parent_path());
  EXPECT_EQ(test::read_text(entries / "SKILL.md"), "from a patch") << "a patch of SKILL.md overwrites the text";
  EXPECT_EQ(test::read_text(entries / "scripts" / "a.py"), "print(2)\n") << "the later patch wins";
  EXPECT_TRUE(fs::exists(entries / "skill.manifest.json"));

  const std::string text = test::read_text(entries.parent_path() / "metadata.json");
  const Json metadata = Json::parse(text);
  // files_count is 3 although planned_paths has four entries, so the one cannot be derived from
  // the other. The path to remove is merely recorded here.
  EXPECT_EQ(metadata, (Json{{"action", "update"},
                            {"attempt_id", "call/1"},
                            {"draft_ref", "demo-call_1"},
                            {"entries_dir", entries.string()},
                            {"files_count", 3},
                            {"has_skill_manifest", true},
                            {"has_skill_md", true},
                            {"mutation_key", "update:demo"},
                            {"planned_paths", draft->planned_paths},
                            {"remove_paths", {"old.txt"}},
                            {"request_id", "r1"},
                            {"skill", "demo"}}));
  // Compares the raw text, so a trailing newline or another key order would fail even though the
  // parsed values above are equal.
  EXPECT_EQ(text, metadata.dump(2)) << "indented, keys in byte order";
}

TEST_F(SkillMutationDraft, RefusedPathsWriteNothingAndLeaveAnEarlierDraft) {
  skills::SkillMutationRequest first;
  first.files = {{"notes.md", "kept"}};
  ASSERT_TRUE(persist_skill_mutation_draft(session, "r1", "c1", "create", "demo", first));
  const fs::path entries = session.session_dir / "skill-drafts" / "demo-c1" / "entries";

  struct Case {
    std::string path;
    std::string error;
  };
  // Paths are trimmed before they are judged and quoted, hence '../x' without its spaces.
  // "a/../../x" enters one folder and climbs two, ending outside the entries; "./." stays inside
  // but names no file.
  const std::vector<Case> cases = {
      {"   ", "SKILL_DRAFT_PATH_INVALID: path must not be empty"},
      {" ../x ", "SKILL_DRAFT_PATH_INVALID: '../x' must be a safe relative path"},
      {"a/../../x", "SKILL_DRAFT_PATH_INVALID: 'a/../../x' must be a safe relative path"},
      {"/etc/x", "SKILL_DRAFT_PATH_INVALID: '/etc/x' must be a safe relative path"},
      {"./.", "SKILL_DRAFT_PATH_INVALID: './.' must be a safe relative path"},
  };
  for (const auto& c : cases) {
    skills::SkillMutationRequest request;
    request.skill_md = "new";
    // A good file comes before the bad one, and the call has the same ids as the earlier draft. If
    // paths were checked while writing, ok.md or SKILL.md would already have touched that draft.
    request.files = {{"ok.md", "x"}, {c.path, "y"}};
    const auto draft = persist_skill_mutation_draft(session, "r1", "c1", "create", "demo", request);
    // Must stop the test on failure, since the next line reads error(), which exists only on a
    // refusal.
    ASSERT_FALSE(draft) << c.path;
    EXPECT_EQ(draft.error(), c.error);
    EXPECT_EQ(test::read_text(entries / "notes.md"), "kept") << c.path;
    EXPECT_FALSE(fs::exists(entries / "SKILL.md")) << c.path;
  }

  // This request has no files at all, so notes.md can vanish only if the old entries are cleared
  // and not merged with the new.
  skills::SkillMutationRequest second;
  second.skill_md = "again";
  ASSERT_TRUE(persist_skill_mutation_draft(session, "r1", "c1", "create", "demo", second));
  EXPECT_FALSE(fs::exists(entries / "notes.md")) << "a new draft of the same call replaces the old one";
  const auto blank = persist_skill_mutation_draft(session, "r1", "???", "create", "demo", second);
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->draft_ref, "demo-item");
}

}  // namespace
}  // namespace ostrel::chat
