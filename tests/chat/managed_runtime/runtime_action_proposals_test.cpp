// The approval card of each managed-runtime action: question, summary,
// validation, rollback and the folders named.
#include "chat/managed_runtime/runtime_action_proposals.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "chat/managed_runtime/managed_runtime.hpp"
#include "runtime/runtime_manager/workspace_runtime.hpp"
#include "support/temp_home.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

// Pins the exact wording and shape of the card a user reads before a runtime change. `card` builds
// one from an action, a package list and a readiness flag, and the tables spell out the expected
// text, so a changed word fails a test. Wording comes first, then the package list inside it, then
// the complete proposal and the folders it names. The two strings shared here recur across the
// cases: this one opens the validation steps of each card in the table.
const std::string v1 = "Verify bundled uv checksum before copying into the Ostrel runtime root when bootstrap is missing";
// The rollback text of the actions that touch the session's environment, and of an unknown action.
const std::string keep_previous =
    "Keep the previous active session runtime untouched unless the candidate env validates successfully";

// The workspace has to exist before a card is built, so the constructor makes it. A test may point
// `workspace` elsewhere before calling `card`.
class RuntimeProposals : public ::testing::Test {
 protected:
  // The session's folder, as the session store makes it when the session begins.
  RuntimeProposals() { std::filesystem::create_directories(workspace); }
  RuntimeMutationApproval card(std::string_view action, std::vector<std::string> deps, bool ready,
                               std::string_view version = "3.12") {
    // The list is kept in a member so that it outlives the call.
    dependencies = std::move(deps);
    return build_runtime_mutation_approval({.action = action, .workspace = workspace, .python_version = version,
                                            .dependencies = dependencies, .managed_python_ready = ready});
  }
  // The runtime root shared by the sessions; it comes first among a card's folders.
  std::string root() const { return (home.user_data_root() / "runtime").string(); }

  // Declared before `workspace`, whose initializer reads it.
  test::TempHome home;
  std::filesystem::path workspace = home.user_data_root() / "sessions" / "s1";
  std::vector<std::string> dependencies;
};

TEST_F(RuntimeProposals, QuestionSummaryValidationAndRollbackFollowActionAndReadiness) {
  // One row is one card: action, readiness and packages go in, the four texts come out.
  struct Case {
    std::string action;
    bool ready;
    std::vector<std::string> deps;
    std::string question;
    std::string summary;
    std::vector<std::string> validation;
    std::string rollback;
  };
  // Readiness picks between these two steps: an existing interpreter is reused, a missing one is
  // installed.
  const std::string reuse = "Reuse the existing managed CPython 3.12 from the active Ostrel runtime root";
  const std::string install = "Install managed CPython 3.12 into the active Ostrel runtime root";
  // Readiness changes the summary and the Python step, and for the setup and sync actions the
  // question too. `apply_sync` with `a` and `b` on a ready Python reads "using existing" and "sync
  // 2 package(s): a, b"; when not ready it reads "Install". `ensure_bootstrap` has no Python step.
  // With no packages `rebuild` says "sync 0 package(s)" and names none. `tidy` is no known action:
  // it gets general wording, and its packages appear in the summary but add no validation step.
  const std::vector<Case> cases = {
      {"ensure_bootstrap", false, {}, "Allow Ostrel to copy bundled uv into the managed runtime root?",
       "Prepare the bundled uv bootstrap for the managed runtime root", {v1},
       "Keep existing managed Python interpreters and session envs untouched if bootstrap preparation fails"},
      {"ensure_python", true, {}, "Allow Ostrel to reuse the existing managed Python 3.12 for this build profile?",
       "Reuse Ostrel managed Python 3.12 for the current build profile", {v1, reuse},
       "Reuse the existing managed interpreter without modifying any session runtime state"},
      {"ensure_python", false, {}, "Allow Ostrel to install managed Python 3.12 for this build profile?",
       "Install Ostrel managed Python 3.12 for the current build profile", {v1, install},
       "Install the managed interpreter under the current build profile without modifying existing session envs"},
      {"ensure_workspace_env", true, {},
       "Allow Ostrel to prepare the current session runtime using existing managed Python 3.12?",
       "Prepare the current session runtime using existing Ostrel managed Python 3.12",
       {v1, reuse, "Create the current session virtual environment"}, keep_previous},
      {"ensure_workspace_env", false, {},
       "Allow Ostrel to install managed Python 3.12 and prepare the current session runtime?",
       "Install Ostrel managed Python 3.12 and prepare the current session runtime",
       {v1, install, "Create the current session virtual environment"}, keep_previous},
      {"apply_sync", true, {"a", "b"}, "Allow Ostrel to sync 2 managed package(s): a, b in the current session runtime?",
       "Prepare the current session runtime using existing Ostrel managed Python 3.12 and sync 2 package(s): a, b",
       {v1, reuse, "Create a candidate session virtual environment",
        "Sync 2 requested package(s) and validate the candidate env with uv pip check --python"},
       keep_previous},
      {"apply_sync", false, {"a", "b", "c"},
       "Allow Ostrel to sync 3 managed package(s): a, b, c in the current session runtime?",
       "Install Ostrel managed Python 3.12, prepare the current session runtime, and sync 3 package(s): a, b, c",
       {v1, install, "Create a candidate session virtual environment",
        "Sync 3 requested package(s) and validate the candidate env with uv pip check --python"},
       keep_previous},
      {"rebuild", true, {"a"}, "Allow Ostrel to rebuild the default managed Python environment?",
       "Rebuild the current session runtime using existing Ostrel managed Python 3.12 and sync 1 package(s): a",
       {v1, reuse, "Create a candidate session virtual environment",
        "Sync 1 requested package(s) and validate the candidate env with uv pip check --python"},
       keep_previous},
      {"rebuild", false, {}, "Allow Ostrel to rebuild the default managed Python environment?",
       "Install Ostrel managed Python 3.12, rebuild the current session runtime, and sync 0 package(s)",
       {v1, install, "Create a candidate session virtual environment",
        "Sync 0 requested package(s) and validate the candidate env with uv pip check --python"},
       keep_previous},
      {"tidy", false, {}, "Allow Ostrel to apply runtime action 'tidy'?",
       "Prepare Ostrel Python 3.12 runtime for the current session",
       {v1, install, "Create or update the current session virtual environment"}, keep_previous},
      {"tidy", true, {"x", "y"}, "Allow Ostrel to apply runtime action 'tidy'?",
       "Prepare Ostrel Python 3.12 runtime for the current session and sync 2 package(s): x, y",
       {v1, reuse, "Create or update the current session virtual environment"}, keep_previous},
  };
  for (const auto& c : cases) {
    const auto made = card(c.action, c.deps, c.ready);
    // Rows share an action, so the label adds the readiness to tell which one failed.
    const std::string label = c.action + (c.ready ? " ready" : " not ready");
    EXPECT_EQ(made.question, c.question) << label;
    EXPECT_EQ(made.proposal["summary"], c.summary) << label;
    EXPECT_EQ(made.proposal["validation"], Json(c.validation)) << label;
    EXPECT_EQ(made.proposal["rollback"], c.rollback) << label;
    // The proposal can also be built without the question. Both ways must agree, or a plan would
    // show something other than what the approval asks about.
    EXPECT_EQ(made.proposal, build_runtime_bootstrap_proposal({.action = c.action, .workspace = workspace,
                                                               .python_version = "3.12", .dependencies = c.deps,
                                                               .managed_python_ready = c.ready}))
        << label;
  }
}

// The text carries its own leading colon, so a sentence can append it as it stands.
TEST(RuntimePackageList, TheCardNamesTheFirstTenPackagesWithTheirPinsAndCountsTheRest) {
  std::vector<std::string> many;
  // Gives `pkg1==1.1` up to `pkg12==1.12`, two more than the card names.
  for (int i = 1; i <= 12; ++i) many.push_back("pkg" + std::to_string(i) + "==1." + std::to_string(i));
  // The edges are an empty list, which gives no text and thus no stray colon; ten packages, which
  // are all named with no tail; and twelve, where ten are named and 12 - 10 = 2 are counted.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, ""},
      {{"numpy>=1.26"}, ": numpy>=1.26"},
      {std::vector<std::string>(many.begin(), many.begin() + 10),
       ": pkg1==1.1, pkg2==1.2, pkg3==1.3, pkg4==1.4, pkg5==1.5, pkg6==1.6, pkg7==1.7, pkg8==1.8, pkg9==1.9, "
       "pkg10==1.10"},
      {many, ": pkg1==1.1, pkg2==1.2, pkg3==1.3, pkg4==1.4, pkg5==1.5, pkg6==1.6, pkg7==1.7, pkg8==1.8, pkg9==1.9, "
             "pkg10==1.10, and 2 more"},
  };
  for (const auto& [packages, text] : cases) EXPECT_EQ(package_list_text(packages), text) << packages.size();
}

TEST_F(RuntimeProposals, TheProposalHasItsTenKeysAndKeepsTheDependenciesAsGiven) {
  // A padded name, a repeat and a blank show what is passed through untouched and what is tidied
  // for reading.
  const auto made = card("apply_sync", {" pandas", "numpy", " pandas", ""}, false, "3.11");
  const auto state_root = runtime::workspace_state_root(workspace);
  // Fatal, because the expected value below reads the result.
  ASSERT_TRUE(state_root);
  // `dependencies` keeps the four entries exactly as given. The summary counts those four but
  // trims the names it lists and leaves out the blank one, so three names follow "4 package(s)".
  // The folders come in a fixed order: runtime root, workspace, state folder.
  const Json expected{
      {"action", "apply_sync"},
      {"dependencies", {" pandas", "numpy", " pandas", ""}},
      {"files", {root(), workspace.string(), state_root->string()}},
      {"python_version", "3.11"},
      {"risk_level", "high"},
      {"rollback", keep_previous},
      {"runtime_scope", "workspace"},
      {"summary",
       "Install Ostrel managed Python 3.11, prepare the current session runtime, and sync 4 package(s): pandas, "
       "numpy, pandas"},
      {"validation",
       {v1, "Install managed CPython 3.11 into the active Ostrel runtime root",
        "Create a candidate session virtual environment",
        "Sync 4 requested package(s) and validate the candidate env with uv pip check --python"}},
      {"workspace_path", workspace.string()}};
  // Comparing the whole object also catches a key that was added or lost.
  EXPECT_EQ(made.proposal, expected);
  EXPECT_EQ(made.proposal.size(), 10u);
}

TEST_F(RuntimeProposals, FilesNameTheWorkspaceOnlyForWorkspaceActionsAndEachFolderOnce) {
  // `ensure_python` and `ensure_bootstrap` work on the shared runtime root, so the session's
  // folder is not named.
  EXPECT_EQ(card("ensure_python", {}, true).proposal["files"], Json::array({root()}));
  EXPECT_EQ(card("ensure_bootstrap", {}, true).proposal["files"], Json::array({root()}));
  // Runtime root, workspace and the workspace's state folder.
  EXPECT_EQ(card("ensure_workspace_env", {}, true).proposal["files"].size(), 3u);

  // With the workspace set to the runtime root itself, two of the three folders coincide and the
  // card names that one once.
  workspace = home.user_data_root() / "runtime";
  const auto files = card("rebuild", {}, true).proposal["files"];
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], root());
  // The state folder's name starts with a slug of the workspace's own name, here `runtime`; the
  // hash after it is not compared.
  EXPECT_NE(files[1].get<std::string>().find("/runtime/workspaces/runtime-"), std::string::npos);
}

TEST_F(RuntimeProposals, AnUnknownRuntimeFolderIsNamedByItsUsualPlace) {
  // The user-data root cannot be made: a file stands where its parent should be.
  std::filesystem::create_directories(home.path() / "x");
  // HOME changes after the fixture was built, so `workspace` still holds its earlier, existing
  // path. What has to be found anew is the runtime root.
  home.set_env("HOME", (home.path() / "x" / "file").string());
  std::ofstream(home.path() / "x" / "file") << "not a folder";
  const auto files = card("apply_sync", {}, true).proposal["files"];
  // The root is still named, in its readable `~` form, because a user should see where the change
  // would go.
  EXPECT_EQ(files[0], "~/Documents/Ostrel/runtime");
  EXPECT_EQ(files.size(), 2u);  // the workspace; no state folder
}

}  // namespace
}  // namespace ostrel::chat
