// The skills tool's list payload over a small store, and the front matter reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "skills/skills_list.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// Each test gets a fresh store with an official side and a user side. The names report and shadow
// exist on both sides, hidden only on the official side, plain and broken only on the user side.
// Each folder sets up one case that the assertions below count on, so adding a skill here changes
// the totals and row positions.
class SkillsList : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path system = home_.user_data_root() / ".system_skills";
    const fs::path user = home_.user_data_root() / "skills";
    test::write_text(system / "report" / "SKILL.md",
                     "---\nname: report\ndescription: Reports\nauthor: Ann\nversion: '1.2'\n---\n");
    test::write_text(system / "shadow" / "SKILL.md", "---\nname: shadow\ndescription: S\n---\n");
    test::write_text(system / "hidden" / "SKILL.md", "---\nname: hidden\ndescription: H\n---\n");
    // This manifest is what sets hidden apart from the other official skills; the visibility
    // filter has to drop it.
    test::write_text(system / "hidden" / "skill.manifest.json", R"({"metadata": {"visibility": "system"}})");
    test::write_text(user / "report" / "SKILL.md", "---\nname: report\ndescription: Mine\n---\n");
    test::write_text(user / "shadow" / "SKILL.md", "---\nname: shadow\ndescription: Mine\n---\n");
    test::write_text(user / "plain" / "SKILL.md", "---\nname: plain\n---\n");
    test::write_text(user / "broken" / "SKILL.md", "---\nname: Broken Name\ndescription: From the front matter\n---\n");
    // A lone brace is not valid JSON, so this skill's row has to be built from its front matter
    // alone.
    test::write_text(user / "broken" / "skill.manifest.json", "{");
    auto created = SkillManager::create();
    // A fatal failure here ends SetUp and gtest skips the test body, so the empty optional is
    // never dereferenced.
    ASSERT_TRUE(created);
    manager_.emplace(std::move(*created));
    ASSERT_TRUE(manager_->set_disabled_state("report", true, std::nullopt));
  }

  test::TempHome home_;
  std::optional<SkillManager> manager_;
};

TEST_F(SkillsList, RowsSummaryAndConflicts) {
  std::map<std::string, SkillInfo> visible = filter_user_visible_skills(manager_->discover_all_skills());
  EXPECT_FALSE(visible.contains("hidden"));
  // Both report and shadow clash between the two sides. With shadow gone, three rows remain and
  // only the clash over report may be listed.
  visible.erase("shadow");  // its conflict is then outside the map
  runtime::SessionSkillState session;
  session.loaded_skills.insert("plain");
  const Json payload = build_skills_list_payload(*manager_, visible, session);

  // The indexes below rely on the row order: "Broken Name" comes first because an uppercase B
  // sorts before lowercase letters, then plain, then report.
  ASSERT_EQ(payload["skills"].size(), 3u);
  const Json& broken = payload["skills"][0];
  EXPECT_EQ(broken["name"], "Broken Name");
  EXPECT_EQ(broken["description"], "From the front matter");
  const Json& plain = payload["skills"][1];
  // Front matter with only a name still gives a full row: a placeholder description, and empty
  // strings for author and version.
  EXPECT_EQ(plain["description"], "No description available");
  EXPECT_EQ(plain["author"], "");
  EXPECT_EQ(plain["version"], "");
  EXPECT_EQ(plain["loaded"], true);
  EXPECT_EQ(plain["source"], "user");
  const Json& report = payload["skills"][2];
  // Comparing the dumped text fixes the full set of keys as well as their values. The description
  // is "Reports" and not "Mine", which shows that the official copy won.
  EXPECT_EQ(report.dump(),
            R"({"author":"Ann","can_delete":false,"can_disable":true,"can_export":false,"context_policy":)"
            R"({"dialogue_horizon_turns":8,"evidence_mode":"balanced","lane_budget_tokens":{"evidence_cards":3000,)"
            R"("mission_recap":6000,"phase_state":1800,"recent_dialogue":2200,"task_state":1500,"tool_envelopes":1200},)"
            R"("phase_graph":["define","explore","synthesize","evaluate","decide","report"],"retrieval_topk":8,)"
            R"("search_metrics_visibility":"internal_only"},"description":"Reports","loaded":false,"name":"report",)"
            R"("source":"official","status":"disabled","version":"1.2","visibility":"public"})");
  // The counts split the same three rows in two ways: 2 active and 1 disabled, 1 official and 2
  // from the user.
  EXPECT_EQ(payload["summary"].dump(),
            R"({"active_count":2,"disabled_count":1,"official_count":1,"total":3,"user_count":2})");
  EXPECT_EQ(payload["conflicts"].dump(),
            R"([{"name":"report","reason":"OFFICIAL_NAME_RESERVED","shadowed_source":"user","winner_source":"official"}])");

  // The manager still knows both clashes, but an empty map must give no conflicts, and empty
  // arrays instead of null.
  const Json empty = build_skills_list_payload(*manager_, {}, session);
  EXPECT_EQ(empty.dump(),
            R"({"conflicts":[],"skills":[],"summary":{"active_count":0,"disabled_count":0,"official_count":0,)"
            R"("total":0,"user_count":0}})");
}

TEST(SkillFrontMatterReader, OpeningAndClosingLines) {
  // The opening line must be the very first one, but trailing blanks, a carriage return or a
  // fourth dash are accepted. A missing closing line lets the front matter run to the end of the
  // text. Blank content and broken YAML both give no result.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"---\nname: a\n---\nbody", "a"},
      {"--- \r\nname: a\r\n----\r\n", "a"},
      {"----\nname: a\n", "a"},
      {"\n---\nname: a\n---\n", std::nullopt},
      {"# title\n---\nname: a\n---\n", std::nullopt},
      {"---", std::nullopt},
      {"---\n\n  \n---\n", std::nullopt},
      {"---\nname: [\n---\n", std::nullopt},
  };
  for (const auto& [text, name] : cases) {
    auto front = extract_skill_frontmatter(text);
    if (!name) {
      EXPECT_FALSE(front) << text;
      continue;
    }
    ASSERT_TRUE(front && front->IsMap()) << text;
    EXPECT_EQ((*front)["name"].as<std::string>(), *name) << text;
  }
}

}  // namespace
}  // namespace ostrel::skills
