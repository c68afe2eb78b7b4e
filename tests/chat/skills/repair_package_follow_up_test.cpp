// The repair flow of a skill package: the warning for a flow announced
// without its context, "@package" and the flow context following a repaired
// package, and system skills unloaded from a session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/skills/repair_package_follow_up.hpp"
#include "runtime/path_handles.hpp"
#include "skill_flow_fixture.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

// Builds a skill flow context that already carries an error and a package issue, so a sync that
// clears them can be told from one that leaves them alone. The tests pass such a context, a
// session and the result of a skills call to the sync, then look at the "@package" handle, the
// context and the log. Two further tests cover the report of a flow that arrived without its
// context and the unloading of system skills.
app::ChatFlowContext flow(app::SkillFlowContextMode mode, std::optional<std::string> package_path = std::nullopt) {
  app::SkillFlowContext context;
  context.mode = mode;
  context.package_path = std::move(package_path);
  context.error_message = "broken manifest";
  context.package_issue = app::SkillPackageIssue{};
  return app::ChatFlowContext{context};
}

// Needs a context that is present and holds a skill flow: an empty optional must not be
// dereferenced, and std::get throws for another alternative.
const app::SkillFlowContext& skill_flow(const std::optional<app::ChatFlowContext>& context) {
  return std::get<app::SkillFlowContext>(context->context);
}

// Puts one repaired package on disk before each test, because the sync accepts only a path that
// leads to an existing file.
class RepairPackageFollowUp : public test::SkillFlowTest {
 protected:
  RepairPackageFollowUp() {
    test::write_text(home.path() / "Downloads" / "x-fixed.skill", "package");
  }

  void sync(std::optional<app::ChatFlowContext>& context, const Json& input, const Json& result,
            bool is_error = false, const std::string& tool = "skills") {
    // The call id is fixed so that the warning test can look for it in the logged fields.
    sync_repair_package_follow_up_state(session, context, {"call-7", tool, input}, result, is_error);
  }

  const Json repair_call{{"action", "repair_package"}};
  // Here the package path is nested under "preview"; other results below give it at the top level,
  // and both places have to be read.
  const Json repaired{{"success", true}, {"preview", {{"package_path", "~/Downloads/x-fixed.skill"}}}};
};

TEST_F(RepairPackageFollowUp, ARepairFlowMovesTheHandleAndItsContext) {
  std::optional<app::ChatFlowContext> context = flow(app::SkillFlowContextMode::repair_package, " /in/x.skill ");
  // Action and tool name are written in mixed case on purpose: both are matched without regard to
  // case.
  sync(context, Json{{"action", "Repair_Package"}}, repaired, false, "Skills");

  auto handle = session.path_handles.find("@package");
  ASSERT_NE(handle, session.path_handles.end());
  // The handle holds the path with "~" expanded to the temporary home, while the context checked
  // further down keeps the text as the result gave it.
  EXPECT_EQ(handle->second.resolved_path, home.path() / "Downloads" / "x-fixed.skill");
  EXPECT_EQ(handle->second.kind, runtime::PathHandleKind::upload);
  EXPECT_TRUE(handle->second.readable);
  EXPECT_FALSE(handle->second.writable);
  // The handle has to outlive the turn, as later turns refer to the repaired package through
  // "@package".
  EXPECT_FALSE(handle->second.expires_with_turn);

  const auto& updated = skill_flow(context);
  EXPECT_EQ(updated.package_ref, "@package");
  EXPECT_EQ(updated.package_path, "~/Downloads/x-fixed.skill");
  EXPECT_EQ(updated.repaired_package_path, "~/Downloads/x-fixed.skill");
  // The path the flow had before the repair becomes the original, with the spaces around it
  // trimmed.
  EXPECT_EQ(updated.original_package_path, "/in/x.skill");
  // The old error and issue described the broken package, so they must not stay attached to the
  // repaired one.
  EXPECT_FALSE(updated.error_message.has_value());
  EXPECT_FALSE(updated.package_issue.has_value());

  // A second repair keeps the first original path and takes the stated summary.
  test::write_text(home.path() / "Downloads" / "x-fixed-2.skill", "package");
  sync(context, repair_call,
       Json{{"success", true}, {"repaired_package_path", " ~/Downloads/x-fixed-2.skill "}, {"impact_summary", "fixed"}});
  // By now package_path was already the first repaired file. Copying it into the original again
  // would lose "/in/x.skill".
  EXPECT_EQ(skill_flow(context).original_package_path, "/in/x.skill");
  EXPECT_EQ(skill_flow(context).package_path, "~/Downloads/x-fixed-2.skill");
  EXPECT_EQ(skill_flow(context).repair_summary, "fixed");
}

TEST_F(RepairPackageFollowUp, OtherFlowsMoveOnlyAHandleTheCallNamed) {
  std::optional<app::ChatFlowContext> context = flow(app::SkillFlowContextMode::update, "/in/x.skill");
  const auto before = context;
  // The call does not name "@package" and the flow is an update, so no handle may appear, even
  // though the repair itself succeeded.
  sync(context, repair_call, repaired);
  EXPECT_FALSE(session.path_handles.contains("@package"));

  // The handle starts with a kind and flags unlike those a repair flow would register, which shows
  // what is kept and what is replaced.
  runtime::register_path_handle(session, "@package",
                                {.resolved_path = "/old", .kind = runtime::PathHandleKind::persistent_file,
                                 .readable = false, .writable = true});
  // Naming the handle in package_ref, even with spaces around it, is what lets a flow of another
  // mode move it.
  sync(context, Json{{"action", "repair_package"}, {"package_ref", " @package "}}, repaired);
  const auto& handle = session.path_handles.at("@package");
  EXPECT_EQ(handle.resolved_path, home.path() / "Downloads" / "x-fixed.skill");
  // Kind and readable keep their earlier values; the path is replaced and writable goes from true
  // to false.
  EXPECT_EQ(handle.kind, runtime::PathHandleKind::persistent_file);
  EXPECT_FALSE(handle.readable);
  EXPECT_FALSE(handle.writable);
  // The update flow's own context stays as it was, error message included, although the handle
  // moved.
  EXPECT_EQ(skill_flow(context).package_path, skill_flow(before).package_path);
  EXPECT_EQ(skill_flow(context).error_message, "broken manifest");
}

TEST_F(RepairPackageFollowUp, CallsThatAreNotASuccessfulRepairChangeNothing) {
  struct Case {
    Json input;
    Json result;
    bool is_error;
  };
  // Each row breaks one condition: success must be a real boolean, not the text "true"; the error
  // flag wins over a success result; the action must be the repair; and the path must be
  // non-blank, present on disk and a file, not a folder.
  const std::vector<Case> cases{
      {repair_call, Json{{"success", "true"}, {"package_path", "~/Downloads/x-fixed.skill"}}, false},
      {repair_call, Json{{"success", true}, {"package_path", "~/Downloads/x-fixed.skill"}}, true},
      {Json{{"action", "install"}}, Json{{"success", true}, {"package_path", "~/Downloads/x-fixed.skill"}}, false},
      {repair_call, Json{{"success", true}, {"package_path", "   "}}, false},
      {repair_call, Json{{"success", true}, {"package_path", "~/Downloads/missing.skill"}}, false},
      {repair_call, Json{{"success", true}, {"package_path", "~/Downloads"}}, false},
  };
  for (const auto& c : cases) {
    // The context is new for each row, but the session is shared, so a handle registered by one
    // row would also fail the rows after it.
    std::optional<app::ChatFlowContext> context = flow(app::SkillFlowContextMode::repair_package, "/in/x.skill");
    sync(context, c.input, c.result, c.is_error);
    EXPECT_FALSE(session.path_handles.contains("@package")) << c.result.dump();
    EXPECT_EQ(skill_flow(context).package_path, "/in/x.skill") << c.result.dump();
  }
  auto warnings = logged_events("skill.package.repair.follow_up_state_sync_failed");
  // Only the missing file and the folder are reported. The other four rows end quietly, before any
  // file is looked for.
  ASSERT_EQ(warnings.size(), 2u);
  const auto& fields = warnings[0]["fields"];
  EXPECT_EQ(fields["reason"], "repaired_package_missing");
  EXPECT_EQ(fields["tool_call_id"], "call-7");
  EXPECT_TRUE(fields.contains("package_path"));  // the log writes paths redacted
}

TEST_F(RepairPackageFollowUp, AnAnnouncedFlowWithoutItsContextIsReported) {
  const std::vector<app::ChatMessageInput> messages{
      {"user", "fix it", {{"x.SKILL", "/a/x.SKILL", {}, {}}, {"notes.txt", "/a/notes.txt", {}, {}}}},
      {"assistant", "ok", {{"y.skill", "/a/y.skill", {}, {}}}},
      {"user", "again", {{"z.zip", "/a/z.zip", {}, {}}}},  // a zip counts as a package too
  };
  app::ChatFlowExpectation expectation;
  // An expectation with nothing filled in still asks for a context, and none is given, so this is
  // the one call that must be logged.
  log_missing_repair_flow_context_after_submit("req-1", "session-1", messages, expectation, std::nullopt);
  expectation.source = "package_card";
  expectation.has_package_path = true;
  // The context is present here, so the announced package path gives no reason to warn.
  log_missing_repair_flow_context_after_submit("req-2", "session-1", messages, expectation,
                                               flow(app::SkillFlowContextMode::repair_package));
  // No flow was announced, so a missing context is normal.
  log_missing_repair_flow_context_after_submit("req-3", "session-1", messages, std::nullopt, std::nullopt);

  auto events = logged_events("skill.package.repair.flow_context_missing_after_submit");
  ASSERT_EQ(events.size(), 1u);
  // Attachments are counted over all user messages but not the assistant's: x.SKILL, notes.txt and
  // z.zip make 3, and y.skill is left out. Two of the three are packages, with the extension
  // matched in any case. The session id appears only as a hash.
  EXPECT_EQ(events[0]["fields"], Json({{"request_id", "req-1"},
                                       {"session_id_hash", infra::hash_identifier("session-1")},
                                       {"source", "unknown"},
                                       {"has_package_path", false},
                                       {"has_original_package_path", false},
                                       {"has_repaired_package_path", false},
                                       {"attachment_count", 3},
                                       {"package_attachment_count", 2}}));
}

TEST_F(RepairPackageFollowUp, OnlySystemCapabilitiesAreUnloaded) {
  auto system_root = home.path() / "system-skills";
  write_skill(system_root, "sys-a");
  // The manifest's visibility is what makes sys-a a system capability. sys-visible lies in the
  // same root without one and must stay loaded, so the folder alone does not decide.
  test::write_text(system_root / "sys-a" / "skill.manifest.json", R"({"metadata": {"visibility": "system"}})");
  write_skill(system_root, "sys-visible");
  write_skill(user_root(), "user-b");
  skills::SkillManager skills(skills::SkillPaths{.system_skills_dir = system_root, .user_skills_root = user_root()});
  // "gone-c" has no folder anywhere. A skill that cannot be found is kept, not taken for a system
  // one.
  session.skills.loaded_skills = {"sys-a", "sys-visible", "user-b", "gone-c"};
  session.skills.active_skill = "sys-a";

  prune_system_skills_from_session(skills, session);
  EXPECT_EQ(session.skills.loaded_skills, (std::set<std::string>{"gone-c", "sys-visible", "user-b"}));
  // The active skill was the one unloaded, so it is cleared; otherwise it would point to a skill
  // the session no longer has.
  EXPECT_FALSE(session.skills.active_skill.has_value());
}

}  // namespace
}  // namespace ostrel::chat
