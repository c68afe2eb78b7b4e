/*
 * Checks what happens to an exec request before a process starts: its arguments are screened for
 * handles that would reach the program as plain text, its working folder is resolved, and its
 * declared outputs are turned into real paths. The three steps are called separately here, and
 * each returns either a value or an error whose text starts with a code or is a JSON object. The
 * folder tests share a session state, since handles are looked up in it.
 */
#include <gtest/gtest.h>

#include "exec_session_fixture.hpp"
#include "infra/text/json.hpp"
#include "infra/text/utf8.hpp"
#include "support/text_files.hpp"
#include "tools/exec/exec_run_preparation.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using exec_test::make_exec_session;
using exec_test::register_handle;
using runtime::PathHandleKind;

// An argument is refused when, after trimming, it names something below a skill handle. The
// @skill/ form matches in any case, as @Skill/a shows, while @skillfs: must be lower case. A
// handle with nothing after its slash, or one inside a larger word such as --input=, passes.
TEST(ExecArgHandles, RefusesOnlyArgumentsThatNameFilesThroughSkillSourceHandles) {
  struct Case {
    const char* argument;
    bool refused;
  };
  for (const auto& c : std::vector<Case>{{"@skillfs:qfd-analysis/scripts/qfd_pipeline.py", true},
                                         {" @SKILL/scripts/x.py ", true},
                                         {"@Skill/a", true},
                                         {"@skillfs:qfd-analysis", false},
                                         {"@skillfs:qfd-analysis/  ", false},
                                         {"@SKILLFS:qfd/x.py", false},
                                         {"--input=@skillfs:qfd/x.py", false},
                                         {"@session/data.csv", false},
                                         {"plain", false}}) {
    // The tested argument stands between a harmless one and one that is refused, so the call fails
    // in both cases. The argument named in the error tells which one was caught, and that the
    // first offender is reported.
    auto checked = reject_unresolved_skill_handle_args({"first", c.argument, "@skill/later"});
    if (!c.refused) {
      // Only the later argument can be the offender.
      ASSERT_FALSE(checked) << c.argument;
      EXPECT_NE(checked.error().find("\"argument\":\"@skill/later\""), std::string::npos) << c.argument;
      continue;
    }
    ASSERT_FALSE(checked) << c.argument;
    auto failure = infra::json_parse(checked.error());
    ASSERT_TRUE(failure);
    // The error quotes the argument trimmed: " @SKILL/scripts/x.py " is reported without its outer
    // spaces but with its case kept.
    EXPECT_EQ((*failure)["argument"], std::string(infra::trim_whitespace(c.argument)));
    EXPECT_EQ((*failure)["code"], "EXEC_ARG_HANDLE_UNRESOLVED");
    EXPECT_EQ((*failure)["status"], "failed");
    EXPECT_EQ((*failure)["success"], false);
    EXPECT_EQ((*failure)["retryable"], false);
    EXPECT_TRUE(checked.error().starts_with("{\"action\":\"run\",\"argument\":"));  // keys in byte order
  }
  EXPECT_TRUE(reject_unresolved_skill_handle_args({"@skillfs:qfd", "x"}));
}

// The members initialise in the order declared, and each uses the one before it, so they must not
// be reordered. root is the canonical form of folder, which the resolved paths are compared with.
struct ExecCwdTest : ::testing::Test {
  fs::path folder = test::make_temp_dir();
  runtime::SessionState state = make_exec_session(folder);
  fs::path root = state.session_dir;
};

TEST_F(ExecCwdTest, BlankReferencesUseTheSessionAndMissingFoldersAreCreated) {
  for (const std::optional<std::string>& reference : {std::optional<std::string>(), std::optional<std::string>(""),
                                                      std::optional<std::string>("   ")}) {
    auto cwd = resolve_exec_cwd(state, reference);
    ASSERT_TRUE(cwd) << cwd.error();
    // No reference, an empty one and a blank one all mean the session folder, and the reference is
    // filled in as @session.
    EXPECT_EQ(*cwd, (ResolvedExecCwd{"@session", root.string(), root.string()}));
  }
  auto nested = resolve_exec_cwd(state, " @session/a/b ");
  ASSERT_TRUE(nested) << nested.error();
  // The reference comes back trimmed and the folder is created on the way. The last value stays
  // the session root however deep the working folder is.
  EXPECT_EQ(*nested, (ResolvedExecCwd{"@session/a/b", (root / "a" / "b").string(), root.string()}));
  EXPECT_TRUE(fs::is_directory(root / "a" / "b"));
}

TEST_F(ExecCwdTest, FilesRawPathsAndReadOnlyHandlesAreRefused) {
  test::write_text(root / "notes.txt", "x");
  EXPECT_EQ(resolve_exec_cwd(state, "@session/notes.txt").error(),
            "EXEC_CWD_INVALID: '" + (root / "notes.txt").string() + "' resolved from '@session/notes.txt' is not a directory");
  // Even the session's own folder is refused when given as a raw path; it has to be named by a
  // handle.
  EXPECT_TRUE(resolve_exec_cwd(state, root.string()).error().starts_with("PATH_HANDLE_REQUIRED"));

  fs::path skill = test::make_temp_dir();
  register_handle(state, "@skillfs:demo", skill, PathHandleKind::skill, false);
  auto refused = resolve_exec_cwd(state, "@skillfs:demo/scripts");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("PATH_HANDLE_INTENT_MISMATCH"), std::string::npos) << refused.error();
  // The refusal must come before the folder is created, or a failed request would leave a new
  // folder inside a read-only skill.
  EXPECT_FALSE(fs::exists(skill / "scripts"));
}

TEST_F(ExecCwdTest, CanonicalisesThroughSymbolicLinks) {
  fs::create_directory(root / "inner");
  fs::create_directory_symlink(root / "inner", root / "linked");
  auto cwd = resolve_exec_cwd(state, "@session/linked");
  ASSERT_TRUE(cwd) << cwd.error();
  // The link's target is returned, not the link, so the process starts under the folder's real
  // path.
  EXPECT_EQ(cwd->cwd_path, (root / "inner").string());
}

TEST_F(ExecCwdTest, OutputHandlesAreDeduplicatedCheckedAndNamedByKind) {
  fs::path mount = test::make_temp_dir();
  register_handle(state, "@folder:m1", mount, PathHandleKind::mounted_folder, true);
  // Duplicates are found after trimming, so the first two references give one entry. First-seen
  // order is kept, and the kind text follows the handle: session_root or mounted_folder.
  auto handles = resolve_exec_output_handles(
      state, std::vector<std::string>{"@session/out/chart.png", " @session/out/chart.png ", "@folder:m1/r.csv"});
  ASSERT_TRUE(handles) << handles.error();
  EXPECT_EQ(*handles, (std::vector<ExecPublishedPathHandle>{
                          {"@session/out/chart.png", (root / "out" / "chart.png").string(), true, true, "session_root"},
                          {"@folder:m1/r.csv", (mount / "r.csv").string(), true, true, "mounted_folder"}}));
  EXPECT_FALSE(fs::exists(root / "out"));  // nothing is created

  EXPECT_TRUE(resolve_exec_output_handles(state, std::nullopt)->empty());
  // One blank reference fails the whole list, even though a usable one comes before it.
  EXPECT_EQ(resolve_exec_output_handles(state, std::vector<std::string>{"@session/a", "  "}).error(),
            "EXEC_ARGS_INVALID: output_refs must not contain empty handles");
  // The error names the base handle without the path after it, since the lookup fails on the base.
  EXPECT_EQ(resolve_exec_output_handles(state, std::vector<std::string>{"@upload:nope/x"}).error(),
            "PATH_HANDLE_NOT_FOUND: base handle '@upload:nope' not found");
  // A reference that climbs out of its handle's folder is an error, and is not clamped to the
  // root.
  EXPECT_FALSE(resolve_exec_output_handles(state, std::vector<std::string>{"@session/../x"}));
}

}  // namespace
}  // namespace ostrel::tools
