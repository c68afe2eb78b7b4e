// The skills tool's package references and the results of export, install
// preview and repair: every resolver refusal with its exact text (and the
// two "@package" refusals in the log), then the three result shapes over
// real packages in a temporary home.
#include "chat/skills/skill_package_actions.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "llm/diagnostics/log_fixture.hpp"
#include "runtime/path_handles.hpp"
#include "support/text_files.hpp"
#include "support/update_packages.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// One text serves the zipped package and both folder sources, so a package and a folder of this
// skill differ only in form, not in content.
const std::string demo_md = "---\nname: demo\ndescription: The demo skill\n---\nBody\n";

// Each test starts with a session directory inside the temporary home, one zipped package and two
// plain skill folders on disk, and only the "@session" handle registered. "@package" stays unknown
// until register_package() is called, because some refusals depend on whether it exists.
class SkillPackageActions : public ::testing::Test {
 protected:
  SkillPackageActions() {
    session.session_dir = home().user_data_root() / "sessions" / "s1";
    test::write_text(session.session_dir / "pkg" / "demo.skill", test::make_zip({{"SKILL.md", demo_md}}));
    test::write_text(session.session_dir / "src" / "SKILL.md", demo_md);
    // This folder is valid skill content, so when it is refused the reason is its place below
    // Source_Index and not a broken SKILL.md.
    test::write_text(session.session_dir / "x" / "Source_Index" / "demo" / "SKILL.md", demo_md);
    runtime::register_path_handle(session, "@session",
                                  {.resolved_path = session.session_dir, .kind = runtime::PathHandleKind::session,
                                   .readable = true, .writable = true});
  }
  test::TempHome& home() { return logged.home; }
  // The handle points straight at the file, so a bare "@package" resolves to demo.skill without a
  // path after it.
  void register_package() {
    runtime::register_path_handle(session, "@package",
                                  {.resolved_path = session.session_dir / "pkg" / "demo.skill",
                                   .kind = runtime::PathHandleKind::session, .readable = true});
  }
  // Gives one string for both outcomes. A resolved path is put in angle brackets and made relative
  // to the temporary home, so expected texts need no random directory name; a refusal comes back
  // bare. A file at the top of the home reads "<home.skill>".
  std::string package_error(std::string_view ref) {
    auto path = resolve_skill_package_path(session, ref);
    return path ? "<" + path->lexically_relative(home().path()).generic_string() + ">" : path.error();
  }
  // Shows which kind of source was chosen and the reference kept for it, so trimming is visible in
  // the result. The operation word is fixed to "install", and it reappears in the refusals that
  // end in "for install".
  std::string source_error(std::optional<std::string> package, std::optional<std::string> folder) {
    auto source = resolve_skill_install_input_source(session, package, folder, "install");
    if (!source) return source.error();
    return std::string(source->is_package() ? "package " : "folder ") + source->reference;
  }

  // Declared before the session, so the home and its log are built first and destroyed last.
  test::LoggedHome logged{"debug"};
  runtime::SessionState session;
};

// The order of the steps matters: the first half runs without "@package" registered, the second
// half with it, and the log is compared only after both.
TEST_F(SkillPackageActions, PackageReferencesResolveOrAreRefusedWithTheirText) {
  const std::string missing_package =
      "SKILL_PACKAGE_HANDLE_NOT_FOUND: '@package' is not registered for this turn. The package repair flow context "
      "may be missing; restart the repair flow from the Skills sidebar or pass a valid absolute package path";
  const std::string use_package =
      "SKILL_PACKAGE_HANDLE_NOT_FOUND: use '@package' for the current repair flow package, or pass a valid absolute "
      "package path";
  test::write_text(home().path() / "home.skill", "zip");
  EXPECT_EQ(package_error("   "), "SKILL_PACKAGE_REF_REQUIRED");
  // The spaces around the handle are trimmed before the lookup, since the refusal and the logged
  // reference both quote it without them.
  EXPECT_EQ(package_error(" @package "), missing_package);
  // With no "@package" to suggest, an unknown handle gets the general handle error. It also leaves
  // no repair event, as the exact log comparison below would show a third entry.
  const std::string unknown = package_error("@upload:nope");
  EXPECT_NE(unknown.find("PATH_HANDLE_NOT_FOUND"), std::string::npos) << unknown;
  EXPECT_EQ(package_error("~/home.skill"), "<home.skill>");
  EXPECT_EQ(package_error("@session/pkg/demo.skill"), "<Documents/Ostrel/sessions/s1/pkg/demo.skill>");
  const fs::path folder = session.session_dir / "pkg";
  // The path exists but is a directory, and a package must be a file, so it is refused as not
  // found.
  EXPECT_EQ(package_error(folder.string()), "SKILL_PACKAGE_NOT_FOUND: " + folder.string());

  register_package();
  EXPECT_EQ(package_error(" @package "), "<Documents/Ostrel/sessions/s1/pkg/demo.skill>");
  // The same unknown handle as before now gets a different text, one that points to the registered
  // "@package".
  EXPECT_EQ(package_error("@upload:nope"), use_package);
  // Equality over the whole list fixes the number, order and fields of the events: a missing
  // "@package" is logged with a reason, a wrong handle with a hint.
  EXPECT_EQ(logged.events("skill.package.repair.handle_error"),
            (std::vector<Json>{{{"requested_ref", "@package"}, {"reason", "missing_repair_flow_context"}},
                               {{"requested_ref", "@upload:nope"}, {"hint_ref", "@package"}}}));

  // An absent argument and a blank string are separate inputs here, though both must count as not
  // given.
  struct Case {
    std::optional<std::string> package;
    std::optional<std::string> folder;
    std::string expected;
  };
  // Blank references are dropped before the two are compared, so " " with a folder is no conflict,
  // while two real ones are refused as ambiguous even though "@upload:nope" resolves to nothing.
  // The "@package" row relies on register_package() above. The last source_index row uses lower
  // case and backslashes, a spelling the fixture did not create, so the check must ignore case and
  // treat both slashes as separators.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "Either package_ref or source_dir_ref is required for install"},
      {" ", std::nullopt, "Either package_ref or source_dir_ref is required for install"},
      {"@upload:nope", "@session/src",
       "SKILL_INSTALL_SOURCE_AMBIGUOUS: provide either package_ref or source_dir_ref for install, not both"},
      {" ", " @session/src ", "folder @session/src"},
      {"@package", std::nullopt, "package @package"},
      {std::nullopt, "sessions/s1/src", "PATH_HANDLE_REQUIRED: source_dir_ref 'sessions/s1/src' must use a handle reference"},
      {std::nullopt, "@session/x/Source_Index/demo",
       "SOURCE_INDEX_INTERNAL_ONLY: source_dir_ref '@session/x/Source_Index/demo' resolves to Ostrel's internal "
       "source_index runtime directory"},
      {std::nullopt, "@session/x\\source_index\\demo",
       "SOURCE_INDEX_INTERNAL_ONLY: source_dir_ref '@session/x\\source_index\\demo' resolves to Ostrel's internal "
       "source_index runtime directory"},
      {std::nullopt, "@session/src/SKILL.md", "SKILL_SOURCE_DIR_REF_INVALID: '@session/src/SKILL.md' must resolve to a directory"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(source_error(c.package, c.folder), c.expected) << c.package.value_or("-") << " " << c.folder.value_or("-");
}

TEST_F(SkillPackageActions, ExportPreviewAndRepairResultsCarryTheirKeys) {
  // Collects the top-level names so each result can be compared with a complete list; an extra key
  // fails the test just as a missing one does.
  const auto keys = [](const Json& value) {
    std::vector<std::string> names;
    for (const auto& [key, _] : value.items()) names.push_back(key);
    return names;
  };
  auto created = skills::SkillManager::create();
  ASSERT_TRUE(created) << created.error();
  const skills::SkillManager& manager = *created;
  // The skill is written after the manager was created, so the export must find skills that appear
  // later on disk.
  test::write_text(home().user_data_root() / "skills" / "mine" / "SKILL.md",
                   "---\nname: mine\ndescription: Mine\n---\nBody\n");

  auto exported = export_skill_package_action(manager, "mine");
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_EQ(keys(*exported), (std::vector<std::string>{"action", "artifacts", "file_summary", "package_format",
                                                       "package_path", "skill", "source", "status", "success"}));
  EXPECT_EQ((*exported)["artifacts"], Json::array({(*exported)["package_path"]}));
  EXPECT_TRUE(fs::is_regular_file((*exported)["package_path"].get<std::string>()));

  auto source = resolve_skill_install_input_source(session, "@session/pkg/demo.skill", std::nullopt, "preview_install");
  ASSERT_TRUE(source) << source.error();
  // Without a target name the preview works from the package alone; the folder preview below
  // passes "other" instead.
  auto preview = preview_skill_install_source_action(manager, *source, std::nullopt);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(keys(*preview),
            (std::vector<std::string>{"action", "author", "can_install", "conflicts", "description", "detected_name",
                                      "effective_target_name", "file_summary", "package_format", "package_path",
                                      "package_ref", "success", "warnings"}));
  EXPECT_EQ((*preview)["package_ref"], "@session/pkg/demo.skill");
  auto folder = resolve_skill_install_input_source(session, std::nullopt, "@session/src", "preview_install");
  ASSERT_TRUE(folder) << folder.error();
  auto folder_preview = preview_skill_install_source_action(manager, *folder, "other");
  ASSERT_TRUE(folder_preview) << folder_preview.error();
  // A folder source is reported under its own two keys and still has a package_path, but no
  // package_ref, which belongs to package sources.
  EXPECT_TRUE(folder_preview->contains("source_dir_ref") && folder_preview->contains("source_dir_path") &&
              folder_preview->contains("package_path") && !folder_preview->contains("package_ref"));
  // The SKILL.md in the folder says "demo", so the requested target name takes precedence over the
  // detected one.
  EXPECT_EQ((*folder_preview)["effective_target_name"], "other");

  // Both this package and stray.skill below carry a loose notes.txt, but this one has different
  // front matter, with capitals in the name, and is the one not repaired automatically.
  test::write_text(session.session_dir / "pkg" / "fallback.skill",
                   test::make_zip({{"SKILL.md", "---\nname: My-Skill\ndescription: d\n---\n"}, {"notes.txt", "n"}}));
  auto fallback = repair_skill_package_action(session, manager, " @session/pkg/fallback.skill ", std::nullopt);
  ASSERT_TRUE(fallback) << fallback.error();
  // A package that cannot be repaired automatically is still a value and not an error, so callers
  // must read success and needs_chat_fallback.
  EXPECT_EQ((*fallback)["success"], false);
  EXPECT_EQ((*fallback)["needs_chat_fallback"], true);
  // The reference is echoed with its spaces, although they were ignored when it was resolved.
  EXPECT_EQ((*fallback)["package_ref"], " @session/pkg/fallback.skill ");
  test::write_text(session.session_dir / "pkg" / "stray.skill", test::make_zip({{"SKILL.md", demo_md}, {"notes.txt", "n"}}));
  auto relocated = repair_skill_package_action(session, manager, "@session/pkg/stray.skill", std::nullopt);
  ASSERT_TRUE(relocated) << relocated.error();
  EXPECT_EQ((*relocated)["success"], true);
  EXPECT_EQ(keys(*relocated), (std::vector<std::string>{"action", "auto_repair_applied", "changes", "impact_summary",
                                                        "needs_chat_fallback", "original_package_path", "package_ref",
                                                        "preview", "repaired_package_path", "success"}));
  // The original and the repaired package have separate keys, so a caller can tell which file to
  // install.
  EXPECT_NE((*relocated)["repaired_package_path"].get<std::string>().find("repair"), std::string::npos);
}

}  // namespace
}  // namespace ostrel::chat
