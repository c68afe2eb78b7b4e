// What the user is asked before a skill changes: one row per caller of the
// approval builder plus install with and without replacing, the planned
// write paths, the fork change list, and the folder left out without a user
// skills folder.
#include "chat/skills/skill_mutation_policy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::chat {
namespace {

using infra::Json;

// Checks what a user is shown before a skill changes: the question and the proposal built from an
// action, the existing skill and the planned request. The first test sets up one registry, two
// skills and one request, sends a table of rows through build_skill_mutation_approval, and then
// takes single rows by index for fields the table does not hold. The second does the same for
// package installs, with and without replacing. Texts are compared whole, so new wording in a
// builder has to be repeated here.
TEST(SkillMutationPolicy, EachCallerGetsItsSummaryQuestionSourceRiskAndRollback) {
  const skills::SkillManager registry(skills::SkillPaths{.user_skills_root = "/u/skills"});
  const skills::SkillInfo user{.name = "demo", .path = "/u/skills/demo", .source = skills::SkillSource::user};
  const skills::SkillInfo official{.name = "docs", .path = "/sys/docs", .source = skills::SkillSource::official};
  skills::SkillMutationRequest request;
  request.skill_md = "doc";
  // Four entries give two planned paths: " SKILL.md " is trimmed, docs/a.md counts once although
  // it is given twice, and the blank path is dropped. The separate skill_md text adds no second
  // SKILL.md.
  request.files = {{" SKILL.md ", "x"}, {"docs/a.md", "a"}, {"docs/a.md", "b"}, {"  ", "empty"}};
  request.remove_paths = {"old.md"};
  EXPECT_EQ(planned_skill_write_paths(request), (std::vector<std::string>{"SKILL.md", "docs/a.md"}));

  struct Row {
    // Holds pointers to request, user and official above, so those have to outlive the rows.
    SkillMutationApprovalInputs in;
    std::string summary, question, source, risk, rollback;
    std::optional<std::string> workspace;
  };
  // The summary counts all five entries, blank included, but names only the first three that are
  // not blank. Four are left without the blank, so the text ends in "a, b, c +1 more".
  const std::vector<std::string> scope{"a", " ", "b", "c", "d"};
  const std::string forked = "Official skill files remain untouched. Delete the forked user skill later to roll back.";
  // The order matters, since rows 0, 3 and 5 are read by index below. A create or a fork points at
  // the user skills root plus the new name; the other rows point at the existing skill's own path.
  // In the forking update, fork_name decides the target, and a change scope holding only a blank
  // falls back to "the requested changes" without a count. Enable and disable carry the low risk
  // level and take their source from the existing skill.
  const std::vector<Row> rows{
      {{.action = "create", .name = "demo", .request = &request},
       "Create user skill 'demo' from the basic template with 2 planned write(s) and 1 planned removal(s).",
       "Allow Ostrel to create user skill 'demo'?", "user", "medium",
       "Delete the created user skill directory to roll back.", "/u/skills/demo"},
      {{.action = "create", .name = "mine", .from_official = "docs", .change_scope = scope},
       "Fork official skill 'docs' into user skill 'mine' and apply 5 requested change(s): a, b, c +1 more.",
       "Allow Ostrel to fork official skill 'docs' into user skill 'mine'?", "user", "medium", forked, "/u/skills/mine"},
      {{.action = "update", .name = "demo", .existing = &user, .request = &request},
       "Update user skill 'demo' with 2 planned write(s) and 1 planned removal(s).",
       "Allow Ostrel to update skill 'demo'?", "user", "medium",
       "Apply another update or restore the previous files from source control / backups to roll back.",
       "/u/skills/demo"},
      {{.action = "update", .name = "docs", .existing = &official, .from_official = "docs", .fork_name = "my-docs",
        .change_scope = {" "}},
       "Fork official skill 'docs' into user skill 'my-docs' and apply the requested changes.",
       "Allow Ostrel to fork official skill 'docs' into user skill 'my-docs' and apply the requested updates?", "user",
       "medium", forked, "/u/skills/my-docs"},
      {{.action = "enable", .name = "docs", .existing = &official},
       "Enable official skill 'docs'. It will become available for loading again.",
       "Allow Ostrel to enable skill 'docs'?", "official", "low", "Disable the skill again later if needed.",
       "/sys/docs"},
      {{.action = "disable", .name = "docs", .existing = &official, .reason = " noisy "},
       "Disable official skill 'docs'. Any loaded sessions using it will be unloaded.",
       "Allow Ostrel to disable skill 'docs'?", "official", "low",
       "Re-enable the skill later to restore availability.", "/sys/docs"},
      {{.action = "delete", .name = "demo", .existing = &user},
       "Delete user skill 'demo' and move it into Ostrel's skill trash.",
       "Allow Ostrel to delete user skill 'demo' and move it to trash?", "user", "medium",
       "Recover the skill from the Ostrel trash directory if you need to restore it.", "/u/skills/demo"},
  };
  for (const Row& row : rows) {
    const auto approval = build_skill_mutation_approval(registry, row.in);
    const Json& p = approval.proposal;
    EXPECT_EQ(p["summary"], row.summary);
    EXPECT_EQ(approval.question, row.question);
    EXPECT_EQ(p["source"], row.source) << row.summary;
    EXPECT_EQ(p["risk_level"], row.risk) << row.summary;
    EXPECT_EQ(p["rollback"], row.rollback) << row.summary;
    EXPECT_EQ(p.value("workspace_path", std::string("<none>")), row.workspace.value_or("<none>")) << row.summary;
    EXPECT_EQ(p["runtime_scope"], "skill_registry");
    EXPECT_EQ(p["validation"].size(), 3u);
  }
  const Json created = build_skill_mutation_approval(registry, rows[0].in).proposal;
  EXPECT_EQ(created["changed_paths"], Json::array({"SKILL.md", "docs/a.md"}));
  EXPECT_EQ(created["remove_paths"], Json::array({"old.md"}));
  const Json disabled = build_skill_mutation_approval(registry, rows[5].in).proposal;
  // The reason arrives trimmed. The row has no request, so the list of changed paths is left out
  // altogether instead of being sent empty.
  EXPECT_EQ(disabled["reason"], "noisy");
  EXPECT_FALSE(disabled.contains("changed_paths"));
  // The proposal names the skill that will be written, which is the fork and not the official one
  // it starts from.
  EXPECT_EQ(build_skill_mutation_approval(registry, rows[3].in).proposal["skill"], "my-docs");

  // A manifest without a version or dependencies.
  skills::SkillMutationRequest with_manifest;
  with_manifest.skill_manifest = skills::SkillManifestDocument{};
  const Json manifested =
      build_skill_mutation_approval(registry, {.action = "create", .name = "demo", .request = &with_manifest}).proposal;
  // The proposal states a Python version even though the manifest sets none, whereas missing
  // dependencies produce no key.
  EXPECT_EQ(manifested["python_version"], "3.12");
  EXPECT_FALSE(manifested.contains("dependencies"));
  EXPECT_TRUE(manifested.contains("skill_manifest"));

  // Without a user skills folder a create names no folder.
  const skills::SkillManager bare(skills::SkillPaths{});
  // The folder of a new skill is derived from the user skills root, so without a root the key is
  // absent.
  EXPECT_FALSE(build_skill_mutation_approval(bare, {.action = "create", .name = "demo"}).proposal.contains("workspace_path"));
}

TEST(SkillMutationPolicy, InstallApprovalsWithAndWithoutReplacing) {
  const skills::SkillManager registry(skills::SkillPaths{.user_skills_root = "/u/skills"});
  skills::SkillPackagePreview preview;
  // The one preview field set here; it supplies the 'demo' in both questions and summaries.
  preview.effective_target_name = "demo";
  // The first flag asks for replacing, the second tells a package file from a directory. Here the
  // path therefore goes out as package_path, and the last argument is passed on as
  // package_preview.
  const auto fresh = build_skill_package_install_approval(registry, preview, false, "/s/demo.skill", true, Json{{"p", 1}});
  EXPECT_EQ(fresh.question, "Allow Ostrel to install this skill package as user skill 'demo'?");
  EXPECT_EQ(fresh.proposal["summary"], "Install skill package '/s/demo.skill' into user skill 'demo'.");
  EXPECT_EQ(fresh.proposal["package_path"], "/s/demo.skill");
  EXPECT_EQ(fresh.proposal["install_source_kind"], "package");
  EXPECT_EQ(fresh.proposal["package_preview"], (Json{{"p", 1}}));
  // Without replacing, the key is missing, not false.
  EXPECT_FALSE(fresh.proposal.contains("replace_existing"));

  // With both flags turned round, the path moves to source_dir_path, and the question and the
  // summary both say that the existing skill is replaced.
  const auto replacing = build_skill_package_install_approval(registry, preview, true, "/s/dir", false, nullptr);
  EXPECT_EQ(replacing.question, "Allow Ostrel to replace the existing user skill 'demo' with this imported directory?");
  EXPECT_EQ(replacing.proposal["source_dir_path"], "/s/dir");
  EXPECT_EQ(replacing.proposal["replace_existing"], true);
  EXPECT_EQ(replacing.proposal["summary"],
            "Install staged skill directory '/s/dir' into user skill 'demo' and replace the existing user skill.");
}

}  // namespace
}  // namespace ostrel::chat
