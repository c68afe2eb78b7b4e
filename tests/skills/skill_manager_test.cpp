// The skill registry: discovery over the three sources, lookups, loading a
// skill, switching it on and off, identities, manifests and the name check.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/log/log.hpp"
#include "skills/skill_content_store.hpp"
#include "skills/skill_manager.hpp"
#include "support/hub_store_files.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

// The three sources in a temporary home: system skills, a hub store and user skills.
class SkillDiscovery : public ::testing::Test {
 protected:
  // Lays out files so that names collide on purpose: "report" exists in all three sources, "notes"
  // in hub and user, "empty-hub" as a hub folder without SKILL.md plus a complete user folder. A
  // fatal ASSERT in here makes gtest skip the test body.
  void SetUp() override {
    for (const char* name : {"report", "capability", "ordinary"}) skill(system() / name, name);
    // The padded upper-case value still marks the skill as a system capability, so visibility is
    // compared trimmed and without regard to case; "public" below gives an ordinary system skill.
    test::write_text(system() / "capability" / "skill.manifest.json", R"({"metadata": {"visibility": " SYSTEM "}})");
    test::write_text(system() / "ordinary" / "skill.manifest.json", R"({"metadata": {"visibility": "public"}})");
    for (const char* name : {"report", "notes", "archived"}) skill(hub() / name, name);
    fs::create_directories(hub() / "empty-hub");
    test::write_text(hub() / ".state" / "hub_skills.json", test::hub_store_text({
        {"report", test::hub_store_entry("report", hub() / "report")},
        {"notes", test::hub_store_entry("notes", hub() / "notes")},
        {"empty-hub", test::hub_store_entry("empty-hub", hub() / "empty-hub")},
        {"archived", test::hub_store_entry("archived", hub() / "archived", false)},
    }));
    for (const char* name : {"report", "notes", "empty-hub", "mine"}) skill(user() / name, name);
    // "Notes" differs from "notes" only in case, and its SKILL.md has no front matter. Discovery
    // must still list it; loading is what refuses it.
    test::write_text(user() / "Notes" / "SKILL.md", "# no front matter\n");
    test::write_text(user() / "mine" / "SKILL.md", "broken");
    fs::create_directories(user() / "no-skill-file");
    test::write_text(user() / "loose.md", "x");
    test::write_text(user() / ".trash" / "old" / "SKILL.md", "x");
    // create() takes no path and finds the home that home_ has set up, so the fixture's home must
    // exist first.
    auto created = SkillManager::create();
    ASSERT_TRUE(created);
    manager_.emplace(std::move(*created));
    for (const char* name : {"notes", "capability", "ordinary", "mine"}) {
      // set_disabled_state records a name without judging it: it accepts "capability", which
      // disable_skill refuses. That puts entries in the state file which discovery then has to
      // ignore.
      ASSERT_TRUE(skills().set_disabled_state(name, true, std::nullopt));
    }
  }

  static void skill(const fs::path& dir, const std::string& name) {
    test::write_text(dir / "SKILL.md", "---\nname: " + name + "\ndescription: The " + name + " skill\n---\nBody\n");
  }
  fs::path system() const { return home_.user_data_root() / ".system_skills"; }
  fs::path hub() const { return home_.user_data_root() / ".skills"; }
  fs::path user() const { return home_.user_data_root() / "skills"; }
  const SkillManager& skills() const { return *manager_; }

  // Declared before manager_, so it is constructed first and destroyed last; the manager never
  // outlives the folders it points to.
  test::TempHome home_;
  std::optional<SkillManager> manager_;
};

TEST_F(SkillDiscovery, TheFirstSourceToClaimANameWinsWithItsFlags) {
  const SkillSource official = SkillSource::official;
  const SkillSource user_source = SkillSource::user;
  // Fields left out of an entry are expected at SkillInfo's defaults. SetUp put four names in the
  // state file, yet just "ordinary" and "mine" show as disabled: "capability" cannot be disabled,
  // and for "notes" the hub store decides.
  const std::map<std::string, SkillInfo> expected{
      {"Notes", {.name = "Notes", .path = user() / "Notes", .source = user_source}},
      // A hub entry with "enabled": false lists as disabled.
      {"archived", {.name = "archived", .path = hub() / "archived", .source = official, .reserved_name = true,
                    .disabled = true, .can_delete = false, .can_export = false}},
      {"capability", {.name = "capability", .path = system() / "capability", .source = official,
                      .reserved_name = true, .system_capability = true, .can_disable = false, .can_delete = false,
                      .can_export = false}},
      {"empty-hub", {.name = "empty-hub", .path = user() / "empty-hub", .source = user_source}},
      {"mine", {.name = "mine", .path = user() / "mine", .source = user_source, .disabled = true}},
      // The state file's entry for a hub skill changes nothing.
      {"notes", {.name = "notes", .path = hub() / "notes", .source = official, .reserved_name = true,
                 .can_delete = false, .can_export = false}},
      {"ordinary", {.name = "ordinary", .path = system() / "ordinary", .source = official, .reserved_name = true,
                    .disabled = true, .can_delete = false, .can_export = false}},
      {"report", {.name = "report", .path = system() / "report", .source = official, .reserved_name = true,
                  .can_delete = false, .can_export = false}},
  };
  EXPECT_EQ(skills().discover_all_skills(), expected);

  // Three folders are shadowed here: the hub's "report", the user's "report" and the user's
  // "notes". The list holds just the user's "report" against the system one.
  const std::vector<SkillNameConflict> conflicts{
      {.name = "report", .winner_path = system() / "report", .shadowed_path = user() / "report"}};
  EXPECT_EQ(skills().discover_name_conflicts(), conflicts);
  // "empty-hub" is reserved because the hub knows it, even though its hub folder is incomplete and
  // the user's folder supplies the skill.
  for (const char* reserved : {"report", "capability", "notes", "empty-hub"}) {
    EXPECT_TRUE(skills().is_reserved_skill_name(reserved)) << reserved;
  }
  // Matching is case-sensitive, so "Notes" and "Report" stay free beside the reserved "notes" and
  // "report".
  for (const char* free : {"mine", "Notes", "Report"}) EXPECT_FALSE(skills().is_reserved_skill_name(free)) << free;
  // A folder counts as soon as it holds a SKILL.md, whatever the file says, so the broken "mine"
  // is listed. "no-skill-file", "loose.md" and ".trash" are not. The order is by byte, upper case
  // first.
  EXPECT_EQ(list_skills_in_dir(user()), (std::vector<std::string>{"Notes", "empty-hub", "mine", "notes", "report"}));

  std::vector<std::string> visible;
  // Of the eight discovered skills, "archived", "mine" and "ordinary" drop out as disabled and
  // "capability" as a system capability, which leaves four.
  for (const auto& [name, info] : skills().discover_user_visible_enabled_skills()) visible.push_back(name);
  EXPECT_EQ(visible, (std::vector<std::string>{"Notes", "empty-hub", "notes", "report"}));
  EXPECT_EQ(skills().get_user_visible_skill_info("capability").error(),
            "SKILL_SYSTEM_CAPABILITY: 'capability' is a system capability and is not user-visible");
  EXPECT_EQ(skills().get_user_visible_skill_info("Report").error(), "SKILL_NOT_FOUND: 'Report'");
  EXPECT_EQ(skills().load_skill_manifest_for_name("nope").error(), "SKILL_NOT_FOUND: 'nope'");
  // The manifest lookup does not apply the visibility rule that refuses "capability" above. The
  // file on disk has just a metadata block, so the name checked below was filled in from the
  // skill's name.
  auto capability_manifest = skills().load_skill_manifest_for_name("capability");
  ASSERT_TRUE(capability_manifest && *capability_manifest);
  EXPECT_EQ((*capability_manifest)->name, "capability");
}

// A name already claimed is skipped with a line that only the debug profile keeps.
TEST_F(SkillDiscovery, SkippedSkillsAreLoggedUnderTheDebugProfileOnly) {
  const fs::path log = home_.user_data_root() / "app.log";
  const std::vector<std::string> skip_lines{
      "[skill] Ignore hub skill 'report' because a protected skill name is already registered",
      "[skill] Ignore hub skill 'empty-hub' because its install dir is incomplete",
      "[skill] Ignore user skill 'notes' because a protected name is reserved",
      "[skill] Ignore user skill 'report' because a protected name is reserved",
  };
  // The same discovery runs once per profile. The log is deleted at the start of each pass, so
  // lines from one pass cannot satisfy or spoil the checks of the other.
  for (const char* profile : {"release", "debug"}) {
    SCOPED_TRACE(profile);
    fs::remove(log);
    home_.set_env("OSTREL_LOG_PROFILE", profile);
    // Must come after set_env and before discovery, so that the logger starts afresh under the new
    // profile.
    infra::reset_log_state_for_tests();
    (void)skills().discover_all_skills();
    // The log file may not exist when nothing was written, so a missing file reads as empty text.
    const std::string written = fs::exists(log) ? test::read_text(log) : std::string();
    for (const std::string& line : skip_lines)
      EXPECT_EQ(written.find(line) != std::string::npos, std::string_view(profile) == "debug") << line << written;
    // The hub's "empty-hub" was skipped before it claimed the name, so the user's folder of that
    // name is taken without a skip line under either profile.
    EXPECT_EQ(written.find("Ignore user skill 'empty-hub'"), std::string::npos) << written;
  }
  // Leaves no logger state from the debug pass to later tests in the same process.
  infra::reset_log_state_for_tests();
}

TEST_F(SkillDiscovery, LoadingASkillNamesWhatIsAvailableAndChecksItsFile) {
  // The names offered are the visible, enabled ones. "Notes" is among them although loading it
  // fails below: the list is built without checking front matter.
  EXPECT_EQ(skills().load_skill("zzz").error(), "Skill 'zzz' not found. Available: Notes, empty-hub, notes, report");
  EXPECT_EQ(skills().load_skill("capability").error(),
            "SKILL_SYSTEM_CAPABILITY: 'capability' is a system capability and is not user-visible");
  // Disabled comes before the broken file.
  EXPECT_EQ(skills().load_skill("mine").error(),
            "SKILL_DISABLED: 'mine' is disabled. Use skills action='enable' to reactivate.");
  EXPECT_EQ(skills().load_skill("Notes").error(), "SKILL_VALIDATION_ERROR: SKILL.md must contain YAML frontmatter");
  // Loading returns the whole file, front matter included, not just the body.
  EXPECT_EQ(skills().load_skill("report"), "---\nname: report\ndescription: The report skill\n---\nBody\n");
  // The bad byte sits at index 11: four bytes for "---" and its newline, then seven for "name: x".
  test::write_text(user() / "empty-hub" / "SKILL.md", "---\nname: x\xff\n---\n");
  EXPECT_EQ(skills().load_skill("empty-hub").error(), "invalid utf-8 sequence of 1 bytes from index 11");

  // A second home replaces the fixture's for the manager created next, which therefore finds no
  // skills and gives the other wording.
  test::TempHome empty;
  auto none = SkillManager::create();
  ASSERT_TRUE(none);
  EXPECT_EQ(none->load_skill("zzz").error(), "Skill 'zzz' not found (no skills available)");
}

TEST_F(SkillDiscovery, SwitchingASkillReturnsWhatDiscoveryFindsAfterwards) {
  const fs::path state = *skills().paths().state_file;
  // Taken after SetUp wrote its four entries, so the comparison below shows that refused calls
  // leave the file unchanged byte for byte.
  const std::string before = test::read_text(state);
  EXPECT_EQ(skills().enable_skill("unknown").error(), "SKILL_NOT_FOUND: 'unknown'");
  EXPECT_EQ(skills().disable_skill("capability", std::nullopt).error(),
            "SKILL_SYSTEM_CAPABILITY: 'capability' is a system capability and is not user-visible");
  EXPECT_EQ(test::read_text(state), before);

  // Switching works on the name alone: the broken SKILL.md of "mine" does not stop it from being
  // enabled.
  auto enabled = skills().enable_skill("mine");
  ASSERT_TRUE(enabled);
  EXPECT_FALSE(enabled->disabled);
  auto disabled = skills().disable_skill("report", std::string("skill-service"));
  ASSERT_TRUE(disabled);
  EXPECT_TRUE(disabled->disabled);
  EXPECT_EQ(skills().read_state_store().skills.at("report").reason, "skill-service");
  // The hub store decides a hub skill's state; the returned record says so.
  auto hub_skill = skills().disable_skill("notes", std::nullopt);
  ASSERT_TRUE(hub_skill);
  EXPECT_FALSE(hub_skill->disabled);
}

TEST(SkillIdentityOfAFolder, FrontMatterFirstThenTheManifestThenTheName) {
  test::TempHome home;
  const fs::path dir = home.path() / "pdf-tools";
  // The folder does not exist yet; a missing SKILL.md is no error and the name falls back to the
  // one passed in.
  EXPECT_EQ(SkillManager::skill_identity_from_dir_with_name(dir, "pdf-tools", std::nullopt).name, "pdf-tools");
  test::write_text(dir / "SKILL.md", "---\nname: ' Front '\nauthor: Ann\nversion: 1.0\n---\n");
  SkillManifestDocument manifest;
  manifest.name = "manifest-name";
  manifest.author = "Bo";
  manifest.description = "  From the manifest ";
  manifest.version = " 2.0 ";
  // Each field is resolved separately: name and author come from the front matter, while
  // description and version come from the manifest. Values from both are trimmed.
  auto identity = SkillManager::skill_identity_from_dir_with_name(dir, "pdf-tools", manifest);
  EXPECT_EQ(identity.name, "Front");
  EXPECT_EQ(identity.author, "Ann");
  EXPECT_EQ(identity.description, "From the manifest");
  EXPECT_EQ(identity.version, "2.0");  // a bare 1.0 is no text
  // Without a manifest to fall back on, the unquoted 1.0 is not turned into text; the version is
  // empty.
  auto bare = SkillManager::skill_identity_from_dir_with_name(dir, "pdf-tools", std::nullopt);
  EXPECT_EQ(bare.version, "");
  EXPECT_EQ(bare.description, "");
}

TEST(SkillManagerSeam, ManifestsAreAbsentValidOrRefused) {
  test::TempHome home;
  auto dir = home.path() / "skill";
  // The result has two layers: the outer one tells whether reading worked, the inner one whether
  // there was a manifest. A missing file, here even a missing folder, is success with an empty
  // inner value.
  auto absent = SkillManager::load_skill_manifest_from_dir_with_name(dir, "skill");
  ASSERT_TRUE(absent.has_value());
  EXPECT_FALSE(absent->has_value());
  test::write_text(dir / "skill.manifest.json", R"({"author": "Ann", "alias": "A", "description": null, "x": 1})");
  auto valid = SkillManager::load_skill_manifest_from_dir_with_name(dir, "skill");
  ASSERT_TRUE(valid.has_value() && valid->has_value());
  EXPECT_EQ((*valid)->author, "Ann");
  EXPECT_EQ((*valid)->alias, "A");
  EXPECT_FALSE((*valid)->description);
  // Valid JSON of the wrong shape gets the same "invalid JSON in" prefix as the syntax error
  // further down.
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
  // This path leads back to the skill's own SKILL.md and the next one names it absolutely, yet
  // both are refused: the form of the path counts, not just where it ends.
  EXPECT_FALSE(SkillContentStore::read_file(dir, std::nullopt, "../skill/SKILL.md"));
  EXPECT_FALSE(SkillContentStore::read_file(dir, std::nullopt, (dir / "SKILL.md").string()));
  // The name is plain and relative, so the link itself has to be resolved to notice that it leaves
  // the folder.
  std::filesystem::create_symlink("/etc/hostname", dir / "outside.md");
  EXPECT_EQ(SkillContentStore::read_file(dir, std::nullopt, "outside.md").error(),
            "skill file path 'outside.md' is not inside the skill folder");
}

TEST(SkillManagerSeam, SkillNamesFollowThePattern) {
  // The rows pin the limits: 2 to 64 characters, lower-case ASCII, with "-" and "_" allowed but
  // not first. "ab\n" guards against a pattern whose end anchor tolerates a final newline.
  const std::vector<std::pair<std::string, bool>> cases{
      {"ab", true},          {"a", false},         {"doc-writer_2", true}, {"Doc", false},
      {"-ab", false},        {"_ab", false},       {"a b", false},         {std::string(64, 'a'), true},
      {std::string(65, 'a'), false}, {"ab\n", false}, {"", false},          {"été", false},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(is_valid_skill_name(name), valid) << name;
}

}  // namespace
}  // namespace ostrel::skills
