// The skills tool's package actions end to end over the bridge, the model
// played by the LLM double, packages under @session: an install with its
// question, phases and result; the refusals answered as results (an
// existing skill, a system name); a replacement; a decline; a source folder;
// and export and repair.
#include <gtest/gtest.h>

#include "skills_tool_bridge_fixture.hpp"
#include "support/update_packages.hpp"

namespace ostrel::test {
namespace {

// Drives package installs, an export and a repair through the chat bridge with scripted model
// turns, then checks the stored results, the progress events and the folders on disk. The fixture
// lays out its packages and a source folder in the session directory, and one helper scripts a
// request, answers its questions and waits for its end. Requests of a test share one session and
// one skills root, so a skill installed by the first request is what the next one collides with.
const std::string package_demo_md = "---\nname: demo\ndescription: The demo skill\n---\nBody\n";

class SkillPackageOverTheBridge : public SkillsToolOverTheBridge {
 protected:
  // The report package reuses the name of a system skill, which gets its install blocked. The
  // source folder is called src while its SKILL.md says folder-skill, so the tests can tell that
  // the skill's name comes from the front matter.
  SkillPackageOverTheBridge() {
    write_text(session_dir() / "pkg" / "demo.skill", make_zip({{"SKILL.md", package_demo_md}}));
    write_text(session_dir() / "pkg" / "report.skill",
               make_zip({{"SKILL.md", "---\nname: report\ndescription: R\n---\n"}}));
    write_text(session_dir() / "src" / "SKILL.md", "---\nname: folder-skill\ndescription: F\n---\n");
  }
  // One request: the calls, then an answer to each question in turn.
  void run(const std::string& request_id, const std::vector<std::pair<std::string, json>>& calls,
           const std::vector<std::pair<std::string, bool>>& answers, bool continued) {
    // The router is given a reply only for a request that follows an earlier one in the session;
    // the first request of a test passes false.
    if (continued) router_says_continue();
    model_calls(calls);
    // An empty answer list counts as all approved, so a request without questions also gets its
    // closing reply. One decline leaves the reply out, because the turn ends there and the model
    // is not called again.
    if (std::ranges::all_of(answers, [](const auto& a) { return a.second; })) model_says("Done.");
    start(request_id);
    for (const auto& [key, approve] : answers) {
      auto question = asked();
      // A fatal assertion leaves only this helper, which must return void for it; the wait for the
      // request's end is then skipped and the test body goes on.
      ASSERT_TRUE(question) << key;
      questions.push_back(*question);
      answer(request_id, key, approve);
    }
    wait_done(request_id);
  }
  // Grows over all requests of a test, so the second request's first question is at index 1 if the
  // first request asked once.
  std::vector<OrderedJson> questions;
};

TEST_F(SkillPackageOverTheBridge, InstallReplaceRefuseAndDecline) {
  const json install{{"action", "install"}, {"package_ref", "@session/pkg/demo.skill"}};
  run("r1", {{"c1", install}}, {{"c1::skills::install", true}}, false);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0]["question"], "Allow Ostrel to install this skill package as user skill 'demo'?");
  const auto progress = drain("chat:progress");
  EXPECT_EQ(phases(progress, "c1"),
            (std::vector<std::string>{"prepare_install executing", "prepare_install completed", "installing executing",
                                      "installing completed", "validating executing", "validating completed",
                                      "runtime_sync executing", "runtime_sync completed",
                                      "session_refresh executing", "session_refresh completed"}));
  // These checks run only on events that match; the exact phase list above is what requires both
  // phases to have completed.
  for (const auto& event : progress) {
    const auto& item = event["progress"];
    if (item.value("toolCallId", "") == "c1::validating" && item.value("status", "") == "completed") {
      EXPECT_EQ(item["result"]["manifest_present"], false);
    }
    if (item.value("toolCallId", "") == "c1::installing" && item.value("status", "") == "completed") {
      EXPECT_EQ(item["args"]["skill"], "demo");
      EXPECT_EQ(item["args"]["package_ref"], "@session/pkg/demo.skill");
    }
  }
  const json result = stored("r1", 1, "c1");
  EXPECT_EQ(result["success"], true) << result.dump();
  EXPECT_EQ(result["artifacts"], json::array({result["path"]}));
  // Null even though the runtime_sync phase was reported as completed: the package brings no
  // manifest.
  EXPECT_EQ(result["runtime_sync"], nullptr);
  EXPECT_EQ(result["replaced_existing"], false);
  // No session has loaded demo, so there is none to refresh.
  EXPECT_EQ(result["session_refresh"], (json{{"refreshed_sessions", 0}, {"status", "not_required"}}));
  EXPECT_TRUE(fs::exists(root() / "skills" / "demo" / "SKILL.md"));
  EXPECT_EQ(drain("control-plane-updated").size(), 1u);

  json replace = install;
  replace["replace_existing"] = true;
  // Only c4 has an answer listed. The other two must be refused without a question: c2 because
  // demo exists and no replacement was requested, c3 because replace_existing does not lift the
  // block on a system name.
  run("r2",
      {{"c2", install},
       {"c3", json{{"action", "install"}, {"package_ref", "@session/pkg/report.skill"}, {"replace_existing", true}}},
       {"c4", replace}},
      {{"c4::skills::install", true}}, true);
  const json exists = stored("r2", 1, "c2");
  EXPECT_EQ(exists["success"], false);
  EXPECT_EQ(exists["error"], "SKILL_ALREADY_EXISTS");
  EXPECT_EQ(exists["message"],
            "User skill 'demo' already exists. Ask the user whether to replace it or choose a different target_name.");
  EXPECT_EQ(stored("r2", 1, "c3")["error"], "SKILL_PACKAGE_INSTALL_BLOCKED");
  ASSERT_EQ(questions.size(), 2u);
  // Had c2 or c3 asked something, its question would stand here instead of c4's.
  EXPECT_EQ(questions[1]["question"], "Allow Ostrel to replace the existing user skill 'demo' with this imported package?");
  EXPECT_EQ(stored("r2", 1, "c4")["replaced_existing"], true);

  run("r3", {{"c5", json{{"action", "install"}, {"source_dir_ref", "@session/src"}}}},
      {{"c5::skills::install", false}}, true);
  EXPECT_FALSE(fs::exists(root() / "skills" / "folder-skill"));
}

TEST_F(SkillPackageOverTheBridge, AFolderInstallExportAndRepair) {
  write_text(session_dir() / "pkg" / "stray.skill", make_zip({{"SKILL.md", package_demo_md}, {"notes.txt", "n"}}));
  // The order of the calls matters: c2 exports by name the skill that c1 has just installed.
  // Export and repair need no approval, hence the single answer.
  run("r1",
      {{"c1", json{{"action", "install"}, {"source_dir_ref", "@session/src"}}},
       {"c2", json{{"action", "export"}, {"name", "folder-skill"}}},
       {"c3", json{{"action", "repair_package"}, {"package_ref", "@session/pkg/stray.skill"}}}},
      {{"c1::skills::install", true}}, false);
  const json installed = stored("r1", 1, "c1");
  EXPECT_EQ(installed["success"], true) << installed.dump();
  // The result echoes the kind of source it was given, so a folder install has the folder's
  // reference and path but no package_ref.
  EXPECT_EQ(installed["source_dir_ref"], "@session/src");
  EXPECT_TRUE(installed.contains("source_dir_path"));
  EXPECT_FALSE(installed.contains("package_ref"));
  const json exported = stored("r1", 1, "c2");
  EXPECT_EQ(exported["skill"], "folder-skill") << exported.dump();
  EXPECT_TRUE(fs::is_regular_file(exported["package_path"].get<std::string>()));
  const json repaired = stored("r1", 1, "c3");
  EXPECT_EQ(repaired["success"], true) << repaired.dump();
  EXPECT_TRUE(fs::is_regular_file(repaired["repaired_package_path"].get<std::string>()));
}

}  // namespace
}  // namespace ostrel::test
