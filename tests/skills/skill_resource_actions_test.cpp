// The skills tool's read and materialise actions on a skill folder on disk:
// how a resource id resolves (or which error it gives), what a read caches
// and marks, and where an asset is copied.
#include "skills/skill_resource_actions.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "infra/hashing.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;
using infra::Json;

class SkillResourceActions : public ::testing::Test {
 protected:
  SkillResourceActions() {
    const fs::path demo = root / "demo";
    test::write_text(demo / "SKILL.md", "---\nname: demo\ndescription: Demo\n---\n# Demo\n");
    test::write_text(demo / "references" / "guide.md", "the guide");
    test::write_text(demo / "references" / "a" / "b.md", "nested");
    test::write_text(demo / "scripts" / "run.py:old", "print(1)");
    test::write_text(demo / "assets" / "brand" / "logo.png", std::string("\x89PNG\0data", 9));
    test::write_text(demo / "assets" / "bad.md", "x");
    test::write_text(root / "other" / "SKILL.md", "---\nname: other\ndescription: Other\n---\n");
    session.skills.loaded_skills = {"demo"};
    session.session_dir = test::make_temp_dir();
    session.path_handles.insert_or_assign("@skillws:demo", {.resolved_path = session.session_dir / "skills" / "demo",
                                                            .kind = runtime::PathHandleKind::skill_workspace,
                                                            .readable = true,
                                                            .writable = true});
  }

  fs::path root = test::make_temp_dir();
  SkillManager skills{SkillPaths{.user_skills_root = root}};
  runtime::SessionState session;
};

TEST_F(SkillResourceActions, ResolvesIdsToFilesOfTheLoadedSkillOrSaysWhyNot) {
  struct Case {
    std::string id;
    std::string outcome;  // "<canonical id> <relative path>" or the error text
  };
  const std::string missing = "SKILL_RESOURCE_NOT_FOUND: 'demo:reference:references/guide.md' resolved to missing "
                              "bundled resource '" + (root / "demo" / "references/references/guide.md").string() + "'";
  const std::vector<Case> cases{
      {"demo:reference:guide.md", "demo:reference:guide.md references/guide.md"},
      {" demo : reference : /guide.md ", "demo:reference:guide.md references/guide.md"},
      {"demo:reference:a/./b.md", "demo:reference:a/b.md references/a/b.md"},
      {"demo:script:run.py:old", "demo:script:run.py:old scripts/run.py:old"},
      {"demo:skill_md:./SKILL.md", "demo:skill_md:SKILL.md SKILL.md"},
      {"demo:skill_md:/SKILL.md", "demo:skill_md:SKILL.md SKILL.md"},
      {"demo:reference:references/guide.md", missing},
      {"demo:reference:../x", "SKILL_RESOURCE_ID_INVALID: resource_id suffix must not contain traversal"},
      {"demo:reference:a/../../x", "SKILL_RESOURCE_ID_INVALID: resource_id suffix must not contain traversal"},
      {"demo:skill_md:README.md", "SKILL_RESOURCE_ID_INVALID: skill_md resource suffix must be 'SKILL.md'"},
      {"demo:manifest:x.json",
       "SKILL_RESOURCE_ID_INVALID: manifest resource suffix must be 'skill.manifest.json'"},
      {"demo:Reference:guide.md", "SKILL_RESOURCE_KIND_INVALID: unsupported resource kind 'Reference'"},
      {"Demo:reference:guide.md", "INVALID_SKILL_NAME: use lowercase letters, numbers, '-' or '_'"},
      {"d:reference:guide.md", "INVALID_SKILL_NAME: use lowercase letters, numbers, '-' or '_'"},
      {"other:reference:guide.md",
       "SKILL_NOT_LOADED: read_resource requires skill 'other' to be loaded with skills.load first"},
      {"demo:reference", "SKILL_RESOURCE_ID_INVALID: expected <skill>:<kind>:<path>"},
      {"demo:reference:/", "SKILL_RESOURCE_ID_INVALID: resource_id suffix is required"},
      {"  ", "SKILL_RESOURCE_ID_REQUIRED: resource_id is required"},
  };
  for (const Case& c : cases) {
    auto resolved = resolve_loaded_skill_resource_path(skills, session, c.id);
    EXPECT_EQ(resolved ? resolved->resource_id + " " + resolved->relative_path : resolved.error(), c.outcome) << c.id;
  }
  session.skills.loaded_skills.insert("gone");
  EXPECT_EQ(resolve_loaded_skill_resource_path(skills, session, "gone:reference:a.md").error(),
            "SKILL_NOT_FOUND: gone. Available: demo, other");
}

TEST_F(SkillResourceActions, ReadingAReferenceCachesAndMarksItOtherKindsOnlyCache) {
  auto read = run_skills_read_resource_action(skills, session, "demo:reference:guide.md");
  ASSERT_TRUE(read) << read.error();
  const std::string sha = infra::sha256_hex("the guide");
  EXPECT_EQ(*read, (Json{{"success", true}, {"action", "read_resource"}, {"tool_action", "read_resource"},
                         {"status", "ready"}, {"skill", "demo"}, {"resource_id", "demo:reference:guide.md"},
                         {"kind", "reference"}, {"path", "references/guide.md"},
                         {"path_ref", "@skillfs:demo/references/guide.md"}, {"content", "the guide"},
                         {"content_chars", 9}, {"content_sha256", sha}}));
  EXPECT_EQ(session.skill_resource_content_cache.at("demo:reference:guide.md").content_sha256, sha);
  const auto& state = session.skill_resource_states.at("demo::demo:reference:guide.md");
  EXPECT_EQ(state.status, runtime::SkillResourceStateStatus::read);
  EXPECT_EQ(state.content_sha256, sha);

  ASSERT_TRUE(run_skills_read_resource_action(skills, session, "demo:script:run.py:old"));
  EXPECT_TRUE(session.skill_resource_content_cache.contains("demo:script:run.py:old"));
  EXPECT_EQ(session.skill_resource_states.size(), 1u) << "a script read records no read state";
}

TEST_F(SkillResourceActions, AFileThatIsNotUtf8FailsTheReadAndChangesNothing) {
  test::write_text(root / "demo" / "references" / "guide.md", "bad \xff byte");
  const auto read = run_skills_read_resource_action(skills, session, "demo:reference:guide.md");
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("SKILL_RESOURCE_READ_FAILED: failed to read '" +
                                       (root / "demo" / "references" / "guide.md").string() + "' as UTF-8 text: "))
      << read.error();
  EXPECT_TRUE(session.skill_resource_content_cache.empty());
  EXPECT_TRUE(session.skill_resource_states.empty());
}

TEST_F(SkillResourceActions, MaterialisingCopiesAnAssetOverAnyExistingFile) {
  const fs::path dest = session.session_dir / "skills" / "demo" / "logo.png";
  test::write_text(dest, "an older, longer file");
  auto copied = run_skills_materialize_resource_action(skills, session, "demo:asset:brand/logo.png",
                                                       "@skillws:demo/logo.png");
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(test::read_text(dest), std::string("\x89PNG\0data", 9));
  EXPECT_EQ((*copied)["bytes_written"], 9);
  EXPECT_EQ((*copied)["source_path"], "assets/brand/logo.png");
  EXPECT_EQ((*copied)["dest_ref"], "@skillws:demo/logo.png");
  EXPECT_EQ((*copied)["status"], "ready");
  EXPECT_EQ(session.skill_resource_states.at("demo::demo:asset:brand/logo.png").status,
            runtime::SkillResourceStateStatus::materialized);

  EXPECT_EQ(run_skills_materialize_resource_action(skills, session, "demo:reference:guide.md", "@skillws:demo/g.md")
                .error(),
            "SKILL_RESOURCE_MATERIALIZE_UNSUPPORTED: materialize_resource only supports asset resources, got "
            "'reference'");
  EXPECT_FALSE(run_skills_materialize_resource_action(skills, session, "demo:asset:brand/logo.png",
                                                      "@skillfs:demo/assets/copy.png"))
      << "a read-only handle is no destination";
}

TEST_F(SkillResourceActions, AnAssetLinkedToAFileOutsideTheSkillIsNotCopied) {
  const fs::path outside = test::make_temp_dir() / "secret.txt";
  test::write_text(outside, "not the skill's");
  fs::create_symlink(outside, root / "demo" / "assets" / "secret.txt");
  fs::create_directories(session.session_dir / "skills" / "demo");
  auto copied = run_skills_materialize_resource_action(skills, session, "demo:asset:secret.txt",
                                                       "@skillws:demo/secret.txt");
  ASSERT_FALSE(copied);
  EXPECT_NE(copied.error().find("SKILL_RESOURCE_MATERIALIZE_FAILED: failed to read"), std::string::npos)
      << copied.error();
  EXPECT_NE(copied.error().find("not inside the skill folder"), std::string::npos) << copied.error();
  EXPECT_FALSE(fs::exists(session.session_dir / "skills" / "demo" / "secret.txt"));
  EXPECT_FALSE(session.skill_resource_states.contains("demo::demo:asset:secret.txt"));
}

TEST_F(SkillResourceActions, PathRefsAndTheInventoryOfTheLoadPayload) {
  for (const auto& [id, ref] : std::vector<std::pair<std::string, std::string>>{
           {"demo:reference:a/./b.md", "@skillfs:demo/references/a/b.md"},
           {"demo:asset:brand/logo.png", "@skillfs:demo/assets/brand/logo.png"},
           {"demo:skill_md:SKILL.md", "@skillfs:demo/SKILL.md"}}) {
    auto resolved = resolve_loaded_skill_resource_path(skills, session, id);
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_EQ(resolved->path_ref, ref);
  }

  const auto entries = collect_skill_resource_entries("demo", root / "demo", "@skillfs:demo");
  std::vector<std::string> ids;
  for (const Json& entry : entries) ids.push_back(entry["resource_id"].get<std::string>());
  EXPECT_EQ(ids, (std::vector<std::string>{"demo:skill_md:SKILL.md", "demo:reference:a/b.md",
                                           "demo:reference:guide.md", "demo:asset:bad.md",
                                           "demo:asset:brand/logo.png", "demo:script:run.py:old"}));
  EXPECT_EQ(entries[1]["path_ref"], "@skillfs:demo/references/a/b.md");
  EXPECT_EQ(entries[1]["content_sha256"], infra::sha256_hex("nested"));
  EXPECT_TRUE(collect_skill_resource_entries("none", root / "none", "@skillfs:none").empty());
}

}  // namespace
}  // namespace ostrel::skills
