// Loading a skill into a session: the refusals in their order, the whole
// response of a fixture skill against its golden file, what a second load
// reuses and reports, and the pure parts (asset entries, the content block
// without scripts or references, the manifest summary).
#include "chat/skills/skill_load.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chat/requests/requests_fixture.hpp"
#include "runtime/session_access.hpp"
#include "skills/skill_load_response.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// Runs load_skill_into_session on session "s1" with skills written under the fixture's home, then
// calls the functions that build the response on plain values. The session is seen from two sides:
// the member `session` is the copy handed to the loads, while find_session_state shows what a load
// has published to the manager. Each call to load makes its own SkillManager, so anything a later
// load reuses or respects has outlived the manager that produced it. A test must therefore write
// its skill folders before it loads, and read the store afterwards to see the effect.
class SkillLoad : public test_support::RequestsTest {
 protected:
  // The base class is built first, so `manager` is ready here. "s1" must already be known to it,
  // because value() throws when there is no state to return.
  SkillLoad() { session = runtime::get_session_state(*manager.sessions, "s1").value(); }

  // The name goes into both the folder and the front matter, so the two agree, and the description
  // follows from it ("The demo skill"). Returns the folder, so that a test can add references,
  // scripts or a manifest beside SKILL.md.
  fs::path user_skill(const std::string& name, const std::string& body = "Body\n") {
    const fs::path dir = home.user_data_root() / "skills" / name;
    test::write_text(dir / "SKILL.md", "---\nname: " + name + "\ndescription: The " + name + " skill\n---\n" + body);
    return dir;
  }
  std::expected<Json, std::string> load(const std::string& name) {
    const skills::SkillManager skills(skills::SkillPaths::from_user_data_paths());
    return load_skill_into_session(skills, manager, "s1", session, name);
  }
  // "<ok>" stands in for a load that succeeded, so an expected refusal that does not come shows up
  // as a plain text mismatch instead of a read of an error that is not there.
  std::string error_of(const std::string& name) {
    auto loaded = load(name);
    return loaded ? "<ok>" : loaded.error();
  }

  runtime::SessionState session;
};

// With no skill on disk, a well-formed name is reported as not found with an empty list, while a
// malformed one gets the name error. The name is thus judged before the lookup.
TEST_F(SkillLoad, RefusalsComeInStepOrderAndPublishNothing) {
  EXPECT_EQ(error_of("abc"), "SKILL_NOT_FOUND: abc. Available: ");
  // "a" is made of permitted characters only and is still refused, whereas "abc" above got past
  // this check.
  for (const char* bad : {"a", "Abc", "my skill"})
    EXPECT_EQ(error_of(bad), "INVALID_SKILL_NAME: use lowercase letters, numbers, '-' or '_'") << bad;

  user_skill("zeta");
  user_skill("off");
  // A system capability needs its own setup: it lives under .system_skills, and its manifest
  // declares the visibility "system".
  const fs::path inner = home.user_data_root() / ".system_skills" / "inner";
  test::write_text(inner / "SKILL.md", "---\nname: inner\ndescription: Inner\n---\n");
  test::write_text(inner / "skill.manifest.json", R"({"metadata": {"visibility": "system"}})");
  // Set through a temporary manager that is gone by the end of the line. The loads below build
  // another one, so the disabled flag has to be kept outside the object.
  skills::SkillManager(skills::SkillPaths::from_user_data_paths()).set_disabled_state("off", true, "test");
  // The list is sorted ("off" before "zeta", though written later) and leaves out "inner", so a
  // system capability is not revealed by a mistyped name.
  EXPECT_EQ(error_of("missing"), "SKILL_NOT_FOUND: missing. Available: off, zeta") << "disabled ones are named";
  EXPECT_EQ(error_of("off"), "SKILL_DISABLED: 'off'. Use skills action='enable' to reactivate.");
  EXPECT_EQ(error_of("inner"), "SKILL_SYSTEM_CAPABILITY: 'inner' is a system capability and is not user-visible");
  // Looks at the stored state, not at the `session` member, because the stored state is what other
  // users of the manager would see.
  EXPECT_TRUE(runtime::find_session_state(*manager.sessions, "s1")->skills.loaded_skills.empty());
}

// The response with the machine's folders put back as placeholders.
std::string portable(Json response, const fs::path& root) {
  // Works on the dumped text, so a path is replaced wherever it stands, even in the middle of a
  // longer string: with root /h, "/h/skills/demo" becomes "<root>/skills/demo". The root must not
  // be empty, since an empty string is found at every position and the loop would not end.
  std::string text = response.dump(2);
  for (std::size_t at = text.find(root.string()); at != std::string::npos; at = text.find(root.string(), at))
    text.replace(at, root.string().size(), "<root>");
  // The golden file is compared byte for byte, and this newline is part of it.
  return text + "\n";
}

// Three loads of one skill: the first is checked against the golden file and the store, the second
// must come from the cache, and the third must read the file again.
TEST_F(SkillLoad, TheResponseOfAFixtureSkillAndWhatASecondLoadReuses) {
  const fs::path dir = user_skill("demo", "# Demo\nRead references/guide.md, then run scripts/report.js.\n");
  test::write_text(dir / "references" / "guide.md", "the guide");
  test::write_text(dir / "references" / "a" / "b.md", "nested");
  // The cache folder, the compiled file and the symbolic link lie among the real references so
  // that the golden text also fixes how each of them is treated.
  test::write_text(dir / "references" / "__pycache__" / "x.md", "cache");
  test::write_text(dir / "references" / "old.pyc", "compiled");
  fs::create_symlink(dir / "references" / "guide.md", dir / "references" / "link.md");
  test::write_text(dir / "scripts" / "report.js", "console.log(1)");
  test::write_text(dir / "assets" / "logo.png", "png");
  // The outputs mix a bare string with an object, so the golden text covers both forms.
  test::write_text(dir / "skill.manifest.json",
                   R"({"name": "demo", "runtime": {"python_version": "3.12", "dependencies": ["rich"]},)"
                   R"( "outputs": ["report.md", {"name": "chart", "format": "png"}]})");
  // Added to the copy passed to load only. It gives the "Other skills in this session" line
  // something to name, which the last check of this test looks for.
  session.skills.loaded_skills.insert("other");

  auto first = load("demo");
  ASSERT_TRUE(first) << first.error();
  const fs::path golden = test::source_dir() / "tests" / "chat" / "skills" / "golden" / "demo_load_response.json";
  const std::string text = portable(*first, home.path());
  // Setting the variable, even to an empty value, rewrites the golden file before it is compared,
  // so such a run compares the text with itself. The temporary stream is closed at the end of the
  // statement, before read_text opens the file, and binary mode keeps the newlines as they are.
  if (std::getenv("OSTREL_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << text;
  EXPECT_EQ(text, test::read_text(golden));

  // Fetched anew, because the load has to publish the skill and its two handles to the manager and
  // not just return them.
  const auto stored = runtime::find_session_state(*manager.sessions, "s1").value();
  EXPECT_TRUE(stored.skills.is_loaded("demo"));
  EXPECT_TRUE(stored.path_handles.contains("@skillfs:demo"));
  EXPECT_TRUE(stored.path_handles.contains("@skillws:demo"));
  EXPECT_TRUE(fs::is_directory(session.session_dir / "demo"));

  // Served from the cache while the file's time stands, even though the text changed.
  const auto first_time = fs::last_write_time(dir / "SKILL.md");
  test::write_text(dir / "SKILL.md", "---\nname: demo\ndescription: Changed\n---\nNew body\n");
  // Has to follow the write, which gives the file a new time. With the old time back, only the
  // text differs from what the first load saw.
  fs::last_write_time(dir / "SKILL.md", first_time);
  auto second = load("demo");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)["already_loaded"], true);
  EXPECT_EQ((*second)["message"],
            "Skill \"demo\" is already loaded. Use @skillfs:demo for source files and @skillws:demo for this skill "
            "workspace.");
  EXPECT_EQ((*second)["content"], (*first)["content"]);

  // Read again once the time moves.
  fs::last_write_time(dir / "SKILL.md", first_time - std::chrono::hours(1));
  // The time was moved an hour back, not forward, so any difference in time makes the cached text
  // stale, not just a newer file.
  auto third = load("demo");
  ASSERT_TRUE(third);
  // The content carries the whole SKILL.md, front matter included, which is why the new
  // description can be looked for at its start.
  EXPECT_TRUE((*third)["content"].get<std::string>().starts_with("---\nname: demo\ndescription: Changed"));
  EXPECT_NE((*third)["content"].get<std::string>().find("Other skills in this session: `other`"), std::string::npos)
      << "the skill itself is not among the others";
}

TEST_F(SkillLoad, OnlyTheFirstLoadWritesTheWorkspaceLine) {
  user_skill("demo");
  ASSERT_TRUE(load("demo"));
  ASSERT_TRUE(load("demo"));
  const std::string log = test::read_text(home.user_data_root() / "app.log");
  std::size_t lines = 0;
  // Counts the matches by resuming one character past the last one. Two loads must leave a single
  // line, as the second finds the workspace in place.
  for (std::size_t at = log.find("[skill] Created workspace for 'demo'"); at != std::string::npos;
       at = log.find("[skill] Created workspace for 'demo'", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u);
}

TEST(SkillLoadResponse, ASkillWithoutScriptsOrReferencesAndTheManifestSummary) {
  const fs::path dir = test::make_temp_dir();
  // The folder has neither "references" nor "scripts"; a missing folder gives an empty list, not
  // an error.
  EXPECT_TRUE(skills::collect_skill_asset_entries("demo", dir, "references", "@skillfs:demo").empty());
  EXPECT_TRUE(skills::collect_skill_asset_entries("demo", dir, "scripts", "@skillfs:demo").empty());
  const std::string block = skills::build_skill_load_content_block(
      {.skill_name = "demo", .skill_md = "# Demo", .user_skill = false, .session_id = "s1", .session_name = ""});
  EXPECT_NE(block.find("- This skill does not expose bundled scripts under `scripts/` right now.\n"), std::string::npos);
  EXPECT_EQ(block.find("**Available Reference Documents:**"), std::string::npos);
  EXPECT_NE(block.find("Other skills in this session: `none`"), std::string::npos);
  EXPECT_NE(block.find("Allowed with runtime checks."), std::string::npos);
  EXPECT_TRUE(block.ends_with("chaining outputs\n\n---\n"));

  // The script list holds an object with a .sh path and a bare string. Neither survives, and
  // "scripts" is still present as an empty array.
  const Json response = skills::build_skills_load_response(
      "demo", "official", block, "@skillfs:demo", {}, {Json{{"name", "scripts/x.sh"}}, Json("no object")}, {},
      nullptr, false, std::string_view("  "));
  EXPECT_EQ(response["scripts"], Json::array()) << "an unsupported script path is dropped";
  EXPECT_TRUE(response.contains("execution"));
  EXPECT_FALSE(response.contains("message")) << "a blank message is left out";

  skills::SkillManifestDocument manifest;
  // An empty manifest still yields every key: null for missing texts, an empty array for missing
  // lists and false for isolated_env, so a reader need not test for absent keys.
  EXPECT_EQ(Json(skills::skill_manifest_runtime_summary(manifest)),
            (Json{{"name", nullptr},
                  {"description", nullptr},
                  {"runtime", {{"python_version", nullptr}, {"dependencies", Json::array()}, {"isolated_env", false}}},
                  {"credentials", Json::array()},
                  {"mcp_dependencies", Json::array()},
                  {"tests", Json::array()},
                  {"outputs", Json::array()}}));
  // The comparison above converts the summary to Json first, so the order of the keys is checked
  // on the summary itself.
  Json::array_t keys;
  const auto summary = skills::skill_manifest_runtime_summary(manifest);
  for (const auto& [key, value] : summary.items()) keys.push_back(key);
  EXPECT_EQ(Json(keys), (Json{"name", "description", "runtime", "credentials", "mcp_dependencies", "tests", "outputs"}))
      << "the record's own order";
}

}  // namespace
}  // namespace ostrel::chat
