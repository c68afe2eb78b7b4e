// The session's "@skillfs:" handles against skills as discovered: which
// loaded skills keep or regain their handle and which are unresolved.
#include "skills/skill_registry_handles.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;
using runtime::PathHandleKind;

TEST(SkillRegistryHandles, OnlyInstalledEnabledUserSkillsWithAReadableManifestKeepTheirHandle) {
  const fs::path root = test::make_temp_dir();
  for (const char* name : {"fine", "off", "system", "broken"}) test::write_text(root / name / "SKILL.md", "# skill\n");
  test::write_text(root / "broken" / "skill.manifest.json", "{not json");
  const std::map<std::string, SkillInfo> installed{
      {"fine", {.name = "fine", .path = root / "fine"}},
      {"off", {.name = "off", .path = root / "off", .disabled = true}},
      {"system", {.name = "system", .path = root / "system", .source = SkillSource::official, .system_capability = true}},
      {"broken", {.name = "broken", .path = root / "broken"}},
  };
  runtime::SessionState session;
  session.skills.loaded_skills = {"broken", "fine", "gone", "off", "system"};
  for (const auto& name : session.skills.loaded_skills)
    session.path_handles.insert_or_assign("@skillfs:" + name, {.resolved_path = root / "old", .kind = PathHandleKind::skill});

  const SkillHandleReconciliation report = reconcile_registry_handles(installed, session);
  EXPECT_EQ(report.registered_handles, std::vector<std::string>{"@skillfs:fine"});
  EXPECT_EQ(report.unresolved_skills, (std::vector<std::string>{"broken", "gone", "off", "system"}));
  std::vector<std::string> handles;
  for (const auto& [handle, entry] : session.path_handles) handles.push_back(handle);
  EXPECT_EQ(handles, std::vector<std::string>{"@skillfs:fine"});
  const runtime::PathHandleEntry& fine = session.path_handles.at("@skillfs:fine");
  EXPECT_EQ(fine.resolved_path, root / "fine");
  EXPECT_TRUE(fine.readable && !fine.writable && !fine.expires_with_turn);
  fs::remove_all(root);
}

}  // namespace
}  // namespace ostrel::skills
