// The skill service over a small store in a temporary home: resolution,
// the detail record's looser search, the list filter, enabling with its alias
// check, diagnostics of broken manifests and reads.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "skills/skill_service.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

class SkillServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    skill(user() / "alpha", "Zeta", "Charts and graphs", R"({"alias": "al", "version": "1.0"})");
    skill(user() / "beta", "Alpha", "Tables of numbers", R"({"alias": "bt", "author": "Ann"})");
    skill(user() / "gamma", "Twin", "Makes charts", {});
    skill(user() / "delta", "Twin", "Other", R"({"alias": "dl"})");
    skill(user() / "off", "off", "Disabled one", R"({"alias": "offal"})");
    skill(user() / "broken", "broken", "Broken manifest", "{");
    skill(user() / "plain", "plain", "No colon", R"({"alias": "x/y"})");
    skill(home_.user_data_root() / ".system_skills" / "report", "report", "Official reports", {});
    auto manager = SkillManager::create();
    ASSERT_TRUE(manager);
    ASSERT_TRUE(manager->set_disabled_state("off", true, std::nullopt));
    service_.emplace(std::move(*manager));
  }

  static void skill(const fs::path& dir, const std::string& name, const std::string& description,
                    const std::string& manifest) {
    test::write_text(dir / "SKILL.md", "---\nname: " + name + "\ndescription: " + description + "\n---\nBody\n");
    if (!manifest.empty()) test::write_text(dir / "skill.manifest.json", manifest);
  }
  fs::path user() const { return home_.user_data_root() / "skills"; }
  std::string resolved(std::string_view name) const {
    auto info = service_->resolve_exact(name);
    return info ? info->name : info.error();
  }

  test::TempHome home_;
  std::optional<SkillService> service_;
};

TEST_F(SkillServiceTest, Resolution) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"   ", "SKILL_NOT_FOUND: empty skill name"},
      {"  beta ", "beta"},
      {"Alpha", "beta"},                         // the identity name of beta
      {"alpha", "alpha"},                        // a registry name wins over beta's identity name
      {"al", "alpha"},                           // an alias
      {"Twin", "SKILL_ALIAS_AMBIGUOUS: 'Twin'"},  // two identity names
      {"off", "off"},                            // a disabled skill by its name
      {"offal", "SKILL_NOT_FOUND: 'offal'"},     // but not by its alias
      {"charts", "SKILL_NOT_FOUND: 'charts'"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(resolved(name), expected) << name;
  EXPECT_EQ(*service_->session_handle("al"), (SkillSessionHandle{"alpha", "@skillfs:alpha", "@skillws:alpha"}));
}

TEST_F(SkillServiceTest, TheDetailRecordSearchesWhenNothingMatchesExactly) {
  auto tables = service_->info("TABLES");
  ASSERT_TRUE(tables) << tables.error();
  EXPECT_EQ(tables->name, "Alpha");
  EXPECT_EQ(service_->info("charts").error(), "SKILL_ALIAS_AMBIGUOUS: 'charts'");
  EXPECT_EQ(service_->info("disabled one").error(), "SKILL_NOT_FOUND: 'disabled one'");
  EXPECT_EQ(service_->info(" ").error(), "SKILL_NOT_FOUND: empty skill name");

  auto broken = service_->info("broken");
  ASSERT_TRUE(broken) << broken.error();
  EXPECT_FALSE(broken->manifest_present);
  EXPECT_EQ(broken->alias, "");
  ASSERT_EQ(broken->diagnostics.size(), 1u);
  EXPECT_TRUE(broken->diagnostics[0].starts_with("SKILL_MANIFEST_INVALID: SKILL_MANIFEST_INVALID: invalid JSON in "))
      << broken->diagnostics[0];
  auto plain = service_->info("plain");
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->diagnostics.size(), 1u);
  const infra::OrderedJson json = infra::write_json(*broken);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "alias", "author", "description", "version", "source", "status",
                                            "visibility", "manifest_present", "diagnostics"}));
}

TEST(SkillDiagnostics, CodeFromTheTextBeforeTheColon) {
  const test::TempHome home;
  const fs::path dir = home.user_data_root() / "skills" / "x1";
  test::write_text(dir / "SKILL.md", "---\nname: x1\ndescription: d\n---\n");
  test::write_text(dir / "skill.manifest.json", R"({"alias": "@bad"})");
  const SkillInfo info{.name = "x1", .path = dir};
  const SkillRegistryEntry entry = SkillRegistry::entry_for_info(SkillManager{}, info);
  ASSERT_EQ(entry.diagnostics.size(), 1u);
  EXPECT_EQ(entry.diagnostics[0].code, "SKILL_MANIFEST_INVALID");
  EXPECT_FALSE(entry.install_state.manifest_present);
}

TEST_F(SkillServiceTest, ListFilter) {
  auto names = [&](const SkillListFilter& filter) {
    std::vector<std::string> out;
    auto listed = service_->list(filter);
    for (const auto& item : *listed) out.push_back(item.name);
    return out;
  };
  EXPECT_EQ(names({}), (std::vector<std::string>{"Alpha", "Twin", "Twin", "Zeta", "broken", "plain", "report"}));
  EXPECT_EQ(names({.include_inactive = true}),
            (std::vector<std::string>{"Alpha", "Twin", "Twin", "Zeta", "broken", "off", "plain", "report"}));
  EXPECT_EQ(names({.source = "official"}), std::vector<std::string>{"report"});
  EXPECT_EQ(names({.query = " CHART "}), (std::vector<std::string>{"Twin", "Zeta"}));
  EXPECT_EQ(names({.query = "ann"}), std::vector<std::string>{"Alpha"});
  EXPECT_EQ(names({.query = "1.0"}), std::vector<std::string>{"Zeta"});
  EXPECT_EQ(names({.query = "BT"}), std::vector<std::string>{"Alpha"});
  // Equal names keep registry order: delta before gamma.
  auto twins = *service_->list({.query = "twin"});
  ASSERT_EQ(twins.size(), 2u);
  EXPECT_EQ(twins[0].description, "Other");
}

TEST_F(SkillServiceTest, EnablingChecksTheAliasFirst) {
  skill(user() / "clash", "clash", "Clashing", R"({"alias": "al"})");
  auto manager = *service_->manager_clone();
  ASSERT_TRUE(manager.set_disabled_state("clash", true, std::nullopt));
  ASSERT_TRUE(service_->invalidate());
  EXPECT_EQ(service_->set_enabled("clash", true).error(), "SKILL_ALIAS_AMBIGUOUS: 'al'");
  EXPECT_EQ(service_->info("clash")->status, "disabled");

  auto disabled = service_->set_enabled("al", false);
  ASSERT_TRUE(disabled) << disabled.error();
  EXPECT_TRUE(disabled->disabled);
  EXPECT_EQ(service_->info("alpha")->status, "disabled");
  EXPECT_EQ(resolved("al"), "SKILL_NOT_FOUND: 'al'");
  // An enabled skill is switched on without the check.
  auto again = service_->set_enabled("beta", true);
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(again->disabled);
}

TEST_F(SkillServiceTest, Reads) {
  EXPECT_EQ(*service_->load_skill_markdown("al"), "---\nname: Zeta\ndescription: Charts and graphs\n---\nBody\n");
  test::write_text(user() / "alpha" / "references" / "latin1.txt", "caf\xe9");
  EXPECT_EQ(service_->read_text("alpha", "references/latin1.txt").error(),
            "incomplete utf-8 byte sequence from index 3");
  EXPECT_EQ(*service_->read("alpha", "references/latin1.txt"), "caf\xe9");
  fs::remove(user() / "plain" / "SKILL.md");
  EXPECT_EQ(service_->load_skill_markdown("plain").error(), "No such file or directory");
}

}  // namespace
}  // namespace ostrel::skills
