// The skills tool's create end to end over the bridge, the model played by
// the LLM double: the draft written before the question, the phases and the
// result of an approved create, a decline that leaves only the draft, the
// new skill loaded at once in a session that is authoring skills, a fork of
// a system skill, a runtime sync that fails (the packaged uv against
// a loopback index without the package) as a warning, a script imported
// from a session file kept untrusted, files sent as JSON text, the runtime
// sync's manifest summary, a fork of a system capability refused before any
// draft, and the working folder checked before the name.
#include <gtest/gtest.h>

#include "skills_tool_bridge_fixture.hpp"

namespace ostrel::test {
namespace {

using SkillCreateOverTheBridge = SkillsToolOverTheBridge;

TEST_F(SkillCreateOverTheBridge, ApprovedCreateWritesTheSkillAndASecondOneIsLoadedAtOnce) {
  model_calls({{"c1", json{{"action", "create"}, {"name", "demo"}, {"description", "A demo skill"}}}});
  model_says("Created.");
  start("r1");
  auto question = asked();
  ASSERT_TRUE(question);
  EXPECT_EQ((*question)["question"], "Allow Ostrel to create user skill 'demo'?");
  EXPECT_EQ((*question)["tool_call_id"], "c1::skills::create");
  EXPECT_TRUE(fs::exists(session_dir() / "skill-drafts" / "demo-c1" / "metadata.json")) << "the draft comes first";
  EXPECT_FALSE(fs::exists(root() / "skills" / "demo"));
  answer("r1", "c1::skills::create", true);
  wait_done("r1");

  const auto progress = drain("chat:progress");
  const std::vector<std::string> seen = phases(progress, "c1");
  EXPECT_EQ(seen, (std::vector<std::string>{"awaiting_approval executing", "awaiting_approval completed",
                                            "prepare_write completed", "writing executing", "writing completed",
                                            "validating executing", "validating completed"}));
  const json result = stored("r1", 1, "c1");
  EXPECT_EQ(result["success"], true);
  EXPECT_EQ(result["skill"], "demo");
  EXPECT_EQ(result["forked"], false);
  EXPECT_EQ(result["forked_from"], nullptr);
  EXPECT_EQ(result["template"], "basic");
  EXPECT_EQ(result["change_scope"], json::array());
  EXPECT_EQ(result["runtime_sync"], nullptr);
  EXPECT_EQ(result["auto_loaded"], false);
  EXPECT_FALSE(result.contains("content"));
  EXPECT_EQ(result["draft_ref"], "demo-c1");
  EXPECT_TRUE(result["authoring_guidance"].get<std::string>().starts_with(
      "## Skill Authoring Guidance\n\nThe following standards apply when creating a new skill."));
  EXPECT_EQ(result["structure_validation"]["summary"], "Skill structure is valid.");
  EXPECT_TRUE(fs::exists(root() / "skills" / "demo" / "SKILL.md"));
  // The state file records the new skill as enabled: no entry of its own.
  const json state = json::parse(read_text(root() / "skills" / ".state" / "skills_state.json"));
  EXPECT_FALSE(state["skills"].contains("demo")) << state.dump();
  EXPECT_EQ(drain("control-plane-updated").size(), 1u);

  // The first create left the session authoring skills: the next one is loaded at once.
  router_says_continue();
  model_calls({{"c2", json{{"action", "create"}, {"name", "demo-two"}, {"template", "python"}}}});
  model_says("Created and loaded.");
  start("r2");
  ASSERT_TRUE(asked());
  answer("r2", "c2::skills::create", true);
  wait_done("r2");
  const std::vector<std::string> second = phases(drain("chat:progress"), "c2");
  EXPECT_EQ(std::count(second.begin(), second.end(), "writing executing"), 2) << "SKILL.md and the starter script";
  ASSERT_GE(second.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(second.end() - 2, second.end()),
            (std::vector<std::string>{"auto_load executing", "auto_load completed"}))
      << json(second).dump();
  const json loaded = stored("r2", 1, "c2");
  EXPECT_EQ(loaded["auto_loaded"], true);
  EXPECT_EQ(loaded["template"], "python");
  EXPECT_TRUE(loaded.contains("content"));
}

TEST_F(SkillCreateOverTheBridge, ADeclineKeepsOnlyTheDraft) {
  model_calls({{"c1", json{{"action", "create"}, {"name", "demo"}, {"skill_md", "---\nname: demo\ndescription: D\n---\n"}}}});
  model_says("Not created.");
  start("r1");
  ASSERT_TRUE(asked());
  answer("r1", "c1::skills::create", false);
  wait_done("r1");
  // The turn ends on the decline; the call's completion item carries the rejection.
  std::optional<OrderedJson> rejection;
  for (const auto& event : drain("chat:progress")) {
    const auto& item = event["progress"];
    if (item.value("toolCallId", "") == "c1" && item.contains("result") && item["result"].is_object() &&
        item["result"].value("status", "") == "rejected")
      rejection = item["result"];
  }
  ASSERT_TRUE(rejection) << "no rejection payload";
  EXPECT_EQ((*rejection)["success"], false);
  EXPECT_EQ((*rejection)["action"], "create");
  EXPECT_EQ((*rejection)["message"], "User rejected the proposed mutation.");
  EXPECT_EQ((*rejection)["proposal"]["skill"], "demo");
  EXPECT_FALSE(fs::exists(root() / "skills" / "demo"));
  EXPECT_EQ(read_text(session_dir() / "skill-drafts" / "demo-c1" / "entries" / "SKILL.md"),
            "---\nname: demo\ndescription: D\n---\n");
  EXPECT_TRUE(drain("control-plane-updated").empty());
}

TEST_F(SkillCreateOverTheBridge, AForkOfASystemSkillNamesItsSource) {
  model_calls({{"c1", json{{"action", "create"}, {"name", "my-report"}, {"from_official", " report "},
                           {"change_scope", {"tone of the summary"}}}}});
  model_says("Forked.");
  start("r1");
  ASSERT_TRUE(asked());
  answer("r1", "c1::skills::create", true);
  wait_done("r1");
  const json result = stored("r1", 1, "c1");
  EXPECT_EQ(result["success"], true) << result.dump();
  EXPECT_EQ(result["forked"], true);
  EXPECT_EQ(result["forked_from"], "report");
  EXPECT_EQ(result["skill"], "my-report");
  EXPECT_EQ(result["change_scope"], json({"tone of the summary"}));
  EXPECT_TRUE(result["authoring_guidance"].get<std::string>().starts_with(
      "## Skill Authoring Guidance (forking: report)\n"));
  EXPECT_NE(read_text(root() / "skills" / "my-report" / "SKILL.md").find("name: my-report"), std::string::npos);
}

TEST_F(SkillCreateOverTheBridge, AFailedRuntimeSyncIsAWarningAndAnImportedScriptStaysUntrusted) {
  write_text(session_dir() / "uploads" / "fetch.py", "print('downloaded code')\n");
  model_calls({{"c1", json{{"action", "create"},
                           {"name", "demo"},
                           {"skill_manifest", {{"runtime", {{"dependencies", {"no-such-package-anywhere"}}}}}},
                           {"files", {{{"path", "scripts/fetch.py"}, {"source_ref", "@session/uploads/fetch.py"}},
                                      {{"path", "scripts/own.py"}, {"content", "print('mine')\n"}}}}}}});
  model_says("Created with a warning.");
  start("r1");
  ASSERT_TRUE(asked());
  answer("r1", "c1::skills::create", true);
  wait_done("r1");

  const json result = stored("r1", 1, "c1");
  EXPECT_EQ(result["success"], true) << result.dump();
  EXPECT_EQ(result["runtime_sync"]["status"], "failed");
  EXPECT_EQ(result["runtime_sync"]["error_code"], "SKILL_RUNTIME_SYNC_FAILED");
  bool warned = false;
  for (const auto& warning : result["warnings"])
    warned = warned || warning.get<std::string>().starts_with("SKILL_RUNTIME_SYNC_FAILED: ");
  EXPECT_TRUE(warned) << result["warnings"].dump();
  const std::vector<std::string> seen = phases(drain("chat:progress"), "c1");
  EXPECT_NE(std::find(seen.begin(), seen.end(), "runtime_sync failed"), seen.end()) << json(seen).dump();

  const json runtime_state = json::parse(read_text(session_dir() / "session.runtime.json"));
  const std::string dump = runtime_state.dump();
  bool imported_untrusted = false, own_trusted = false;
  const std::function<void(const json&)> visit = [&](const json& value) {
    if (value.is_object()) {
      const std::string path = value.value("path", "");
      if (path.ends_with("skills/demo/scripts/fetch.py")) imported_untrusted = value.value("has_untrusted_origin", false);
      if (path.ends_with("skills/demo/scripts/own.py"))
        own_trusted = !value.value("has_untrusted_origin", true) && value.value("kind", "") == "agent_authored";
    }
    if (value.is_structured())
      for (const auto& item : value) visit(item);
  };
  visit(runtime_state);
  EXPECT_TRUE(imported_untrusted) << dump;
  EXPECT_TRUE(own_trusted) << dump;
}

// Files sent as JSON text are repaired and the repair is reported; the
// runtime sync carries the manifest's whole summary, the one the result has.
TEST_F(SkillCreateOverTheBridge, FilesSentAsTextAreReportedAndTheSyncCarriesTheWholeManifestSummary) {
  const json files = json::array({{{"path", "references/guide.md"}, {"content", "# Guide\n"}}});
  model_calls({{"c1", json{{"action", "create"},
                           {"name", "demo"},
                           {"files", files.dump()},
                           {"skill_manifest", {{"credentials", {"API_TOKEN"}},
                                               {"mcp_dependencies", {"search"}},
                                               {"tests", {"cli"}},
                                               {"outputs", {"report.md"}}}}}}});
  model_says("Created.");
  start("r1");
  ASSERT_TRUE(asked());
  answer("r1", "c1::skills::create", true);
  wait_done("r1");

  const json result = stored("r1", 1, "c1");
  ASSERT_EQ(result["success"], true) << result.dump();
  EXPECT_NE(std::ranges::find(result["warnings"], json("INPUT_FILES_JSON_STRING_NORMALIZED")), result["warnings"].end())
      << result["warnings"].dump();
  EXPECT_EQ(read_text(root() / "skills" / "demo" / "references" / "guide.md"), "# Guide\n");

  const json expected{{"name", "demo"},
                      {"description", nullptr},
                      {"runtime", {{"python_version", nullptr}, {"dependencies", json::array()}, {"isolated_env", false}}},
                      {"credentials", {"API_TOKEN"}},
                      {"mcp_dependencies", {"search"}},
                      {"tests", {"cli"}},
                      {"outputs", {"report.md"}}};
  EXPECT_EQ(result["runtime_sync"]["status"], "not_required") << result["runtime_sync"].dump();
  EXPECT_EQ(result["runtime_sync"]["manifest"], expected);
  EXPECT_EQ(result["skill_manifest"], expected);
}

// A fork of a system capability is refused before anything is drafted,
// announced or asked.
TEST_F(SkillCreateOverTheBridge, AForkOfASystemCapabilityIsRefusedBeforeAnyDraft) {
  write_text(root() / ".system_skills" / "core-cap" / "SKILL.md", "---\nname: core-cap\ndescription: Inner\n---\n");
  write_text(root() / ".system_skills" / "core-cap" / "skill.manifest.json",
             R"({"name":"core-cap","metadata":{"visibility":"system"}})");
  model_calls({{"c1", json{{"action", "create"}, {"name", "mine"}, {"from_official", "core-cap"},
                           {"change_scope", {"tone"}}}}});
  model_says("Refused.");
  start("r1");
  wait_done("r1");

  EXPECT_NE(tool_message("c1").find("SKILL_SYSTEM_CAPABILITY: 'core-cap' is a system capability and is not user-visible"),
            std::string::npos)
      << tool_message("c1");
  for (const auto& event : drain("chat:progress")) {
    const std::string id = event["progress"].value("toolCallId", "");
    EXPECT_FALSE(id.starts_with("c1::")) << event.dump();
  }
  EXPECT_TRUE(drain("chat:approval_required").empty());
  EXPECT_FALSE(fs::exists(session_dir() / "skill-drafts"));
  EXPECT_FALSE(fs::exists(root() / "skills" / "mine"));
}

// The working folder comes before the name: the model replaces its session
// folder by a file, and a create without a name in the same turn is told
// that the folder cannot be made, not that the name is missing. (A folder
// only removed is not made again by the writes that still name it: the
// session is built anew, in a new folder, on its next use.)
TEST_F(SkillCreateOverTheBridge, TheWorkingFolderIsCheckedBeforeTheName) {
  const std::string dir = session_dir().string();
  auto response = sse_response(
      {openai_tool_call_frame(0, "x1", "exec",
                              json{{"action", "run"},
                                   {"command", "sh"},
                                   {"args", {"-c", "rm -rf '" + dir + "' && touch '" + dir + "'"}}}
                                  .dump()),
       openai_tool_call_frame(1, "c1", "skills", json{{"action", "create"}}.dump()), openai_finish_frame("tool_calls"),
       sse_done()});
  response.for_streamed_request = true;
  model.enqueue(route, std::move(response));
  model_says("Done.");
  start("r1");
  ASSERT_TRUE(asked());
  answer("r1", "x1::exec::run", true);
  wait_done("r1");
  const json answered = json::parse(tool_message("c1"));
  EXPECT_EQ(answered["status"], "error");
  EXPECT_EQ(answered["error"], "Not a directory") << "the folder resolver's own text";
  EXPECT_FALSE(fs::exists(session_dir() / "skill-drafts"));
}

}  // namespace
}  // namespace ostrel::test
