// The skill registry the chat turn reads: which folders are skills, which of
// two skills of one name wins, the name check, manifests and identities.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skills/skill_content_store.hpp"
#include "skills/skill_manager.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::skills {
namespace {

TEST(SkillManagerSeam, SkillsAreFoldersWithASkillFileAndTheFirstOfANameWins) {
  test::TempHome home;
  auto hub = home.user_data_root() / ".skills";
  auto user = home.user_data_root() / "skills";
  test::write_text(hub / "shared" / "SKILL.md", "---\nname: shared\n---\n");
  test::write_text(user / "shared" / "SKILL.md", "---\nname: shared\n---\n");
  test::write_text(user / "folder-name" / "SKILL.md", "---\nname: front-name\nauthor: Ann\n---\n");
  test::write_text(user / "no-front" / "SKILL.md", "# just text\n");
  test::write_text(user / "broken" / "SKILL.md", "---\nname: [unclosed\n---\n");
  test::write_text(user / "not-a-skill" / "README.md", "nothing");
  test::write_text(user / "loose-file.md", "nothing");

  auto skills = SkillManager::create();
  ASSERT_TRUE(skills.has_value()) << skills.error();
  auto found = skills->discover_all_skills();
  std::vector<std::string> names;
  for (const auto& [name, info] : found) names.push_back(name);
  // Named by the folder: the front matter's name renames nothing.
  EXPECT_EQ(names, (std::vector<std::string>{"broken", "folder-name", "no-front", "shared"}));
  EXPECT_EQ(found.at("shared").source, SkillSource::official);
  EXPECT_EQ(found.at("folder-name").dir, user / "folder-name");
  EXPECT_FALSE(skills->get_skill_info("not-a-skill").has_value());

  auto identity = SkillManager::skill_identity_from_dir_with_name(user / "folder-name", "folder-name", std::nullopt);
  EXPECT_EQ(identity.author, "Ann");
  auto from_manifest = SkillManager::skill_identity_from_dir_with_name(
      user / "no-front", "no-front", SkillManifestDocument{.author = "Bo"});
  EXPECT_EQ(from_manifest.author, "Bo");
}

TEST(SkillManagerSeam, OnlyABlockOpenedByExactlyThreeDashesIsFrontMatter) {
  struct Case {
    const char* text;
    const char* author;
  };
  const std::vector<Case> cases{
      {"---\n---\nname: from-body\nauthor: Body\n---\n", ""},
      {"---\n---\n", ""},
      {"----\nname: dashes\nauthor: Dee\n---\n", ""},
      {"--- \nname: spaced\nauthor: Sam\n---\n", ""},
      {"---\r\nname: crlf-ok\r\nauthor: Cy\r\n---\r\n", "Cy"},
      {"---\nname: plain\nauthor: Ann\n---\nbody\n", "Ann"},
  };
  for (const auto& c : cases) {
    test::TempHome home;
    auto root = home.path() / "skills";
    test::write_text(root / "folder" / "SKILL.md", c.text);
    auto found = SkillManager({{root, SkillSource::user}}).discover_all_skills();
    ASSERT_EQ(found.size(), 1u) << c.text;
    EXPECT_EQ(found.begin()->first, "folder") << c.text;
    auto identity = SkillManager::skill_identity_from_dir_with_name(root / "folder", "folder", std::nullopt);
    EXPECT_EQ(identity.author.value_or(""), c.author) << c.text;
  }
}

TEST(SkillManagerSeam, ManifestsAreAbsentValidOrRefused) {
  test::TempHome home;
  auto dir = home.path() / "skill";
  auto absent = SkillManager::load_skill_manifest_from_dir_with_name(dir, "skill");
  ASSERT_TRUE(absent.has_value());
  EXPECT_FALSE(absent->has_value());
  test::write_text(dir / "skill.manifest.json", R"({"author": "Ann", "alias": "A", "description": null, "x": 1})");
  auto valid = SkillManager::load_skill_manifest_from_dir_with_name(dir, "skill");
  ASSERT_TRUE(valid.has_value() && valid->has_value());
  EXPECT_EQ((*valid)->author, "Ann");
  EXPECT_EQ((*valid)->alias, "A");
  EXPECT_FALSE((*valid)->description);
  for (const char* not_a_manifest : {"[]", R"({"alias": 3})", R"({"description": ["x"]})"}) {
    test::write_text(dir / "skill.manifest.json", not_a_manifest);
    auto wrong = SkillManager::load_skill_manifest_from_dir_with_name(dir, "skill");
    ASSERT_FALSE(wrong) << not_a_manifest;
    EXPECT_TRUE(wrong.error().starts_with("SKILL_MANIFEST_INVALID: invalid JSON in ")) << wrong.error();
  }
  test::write_text(dir / "skill.manifest.json", "{nope");
  auto refused = SkillManager::load_skill_manifest_from_dir_with_name(dir, "skill");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("SKILL_MANIFEST_INVALID: invalid JSON in " +
                                          (dir / "skill.manifest.json").string() + ": "))
      << refused.error();
  // The content store reads through the same reader, and files only inside the skill.
  EXPECT_EQ(SkillContentStore::read_manifest(dir).error(), refused.error());
  test::write_text(dir / "SKILL.md", "# Skill\n");
  EXPECT_EQ(SkillContentStore::read_file(dir, std::nullopt, "SKILL.md"), "# Skill\n");
  EXPECT_FALSE(SkillContentStore::read_file(dir, std::nullopt, "missing.md"));
  EXPECT_FALSE(SkillContentStore::read_file(dir, std::nullopt, "../skill/SKILL.md"));
  EXPECT_FALSE(SkillContentStore::read_file(dir, std::nullopt, (dir / "SKILL.md").string()));
  std::filesystem::create_symlink("/etc/hostname", dir / "outside.md");
  EXPECT_EQ(SkillContentStore::read_file(dir, std::nullopt, "outside.md").error(),
            "skill file path 'outside.md' is not inside the skill folder");
}

TEST(SkillManagerSeam, SkillNamesFollowThePattern) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"ab", true},          {"a", false},         {"doc-writer_2", true}, {"Doc", false},
      {"-ab", false},        {"_ab", false},       {"a b", false},         {std::string(64, 'a'), true},
      {std::string(65, 'a'), false}, {"ab\n", false}, {"", false},          {"été", false},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(is_valid_skill_name(name), valid) << name;
}

}  // namespace
}  // namespace ostrel::skills
