/*
 * Checks how a proposal to run a command gains a report on the script that the run would execute,
 * and how the folders that count as writable are worked out. Each test works on real files in a
 * temporary tree, since links, absent files and folders change the answer. The scope helpers
 * decide whether a path lies under a writable root; attaching the inspection uses a list of such
 * roots to fill script_location_trusted beside the scan result or the read error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../../support/temp_home.hpp"
#include "runtime/session_state.hpp"
#include "tools/exec/exec_review_proposal.hpp"
#include "tools/exec/exec_review_scope.hpp"
#include "tools/local_action_review/script_inspection.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Gives each test a session folder, which is the one writable root passed by attach, and a sibling
// folder outside it. tool.py is ready in the session for tests that need a readable script.
class ExecReviewProposalTest : public testing::Test {
 protected:
  // The base is made canonical first because the code under test returns resolved paths. With a
  // temporary folder reached through a link, the plain string comparisons below would fail.
  ExecReviewProposalTest() : base_(fs::canonical(test::make_temp_dir())) {
    session_ = base_ / "session";
    outside_ = base_ / "outside";
    fs::create_directories(session_);
    fs::create_directories(outside_);
    write(session_ / "tool.py", "print('hi')\n");
  }
  ~ExecReviewProposalTest() override { fs::remove_all(base_); }

  static void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  // Runs the call under test with the session as working folder and sole writable root. The
  // program is the resolved executable, kept apart from the command as typed; leaving it out
  // passes nullopt.
  infra::Json attach(const std::string& command, const Args& args, std::optional<fs::path> program = std::nullopt,
                     infra::Json proposal = infra::Json{{"action", "run"}}) const {
    return attach_script_inspection_to_exec_review_proposal(std::move(proposal), command, args, session_, program,
                                                            {session_.string()});
  }

  fs::path base_;
  fs::path session_;
  fs::path outside_;
};

TEST_F(ExecReviewProposalTest, WritableRootsAreTheSessionFolderAndWritableHandles) {
  runtime::SessionState state;
  state.session_dir = session_;
  fs::create_directory_symlink(outside_, base_ / "link");
  // This handle is writable through a link, so the root expected below is the link's target,
  // outside_, and not the link.
  state.path_handles.insert_or_assign("@folder:rw", runtime::PathHandleEntry{.resolved_path = base_ / "link", .writable = true});
  state.path_handles.insert_or_assign("@folder:ro", runtime::PathHandleEntry{.resolved_path = base_ / "ro", .readable = true});
  state.path_handles.insert_or_assign("@folder:gone", runtime::PathHandleEntry{.resolved_path = base_ / "gone", .writable = true});
  state.path_handles.insert_or_assign("@folder:same", runtime::PathHandleEntry{.resolved_path = session_, .writable = true});
  auto roots = collect_exec_writable_scope_roots(state);
  // Five sources give three roots: the read-only handle is dropped and the handle on the session
  // folder merges with the session itself. A writable folder that does not exist still counts, and
  // the result is sorted by path.
  EXPECT_EQ(roots, (std::vector<std::string>{(base_ / "gone").string(), outside_.string(), session_.string()}));
}

TEST_F(ExecReviewProposalTest, ScopeTestResolvesLinksAndMissingTails) {
  // The first root is a bare string prefix of the session folder's name. It must not admit
  // sessionx below, because a root matches whole path components.
  const std::vector<std::string> roots{(base_ / "ses").string(), session_.string()};
  write(outside_ / "x.py", "");
  fs::create_symlink(outside_ / "x.py", session_ / "escape.py");
  fs::create_directory_symlink(session_, outside_ / "into");
  // Neither a nor b exists, yet the path counts as inside: a script about to be created is judged
  // by its nearest existing parent.
  EXPECT_TRUE(exec_review_candidate_is_within_scope(session_ / "a" / "b" / "new.py", roots));
  EXPECT_TRUE(exec_review_candidate_is_within_scope(outside_ / "into" / "tool.py", roots));
  // The link sits in the session but its target is outside, so the target decides. The line above
  // is the reverse case, entering the session through a link from outside.
  EXPECT_FALSE(exec_review_candidate_is_within_scope(session_ / "escape.py", roots));
  EXPECT_FALSE(exec_review_candidate_is_within_scope(base_ / "sessionx" / "a.py", roots));
  // With no roots nothing is in scope, even a file in the session folder.
  EXPECT_FALSE(exec_review_candidate_is_within_scope(session_ / "tool.py", {}));
  // The existing part, outside/into, resolves to the session folder. The tail that does not exist
  // is appended as written, so its dot-dot stays in the result.
  EXPECT_EQ(canonicalize_exec_review_scope_path(outside_ / "into" / "no" / ".." / "x"),
            session_ / "no" / ".." / "x");
  // A tilde is not expanded to a home folder; it is an ordinary relative name under the working
  // folder.
  EXPECT_EQ(exec_review_candidate_path("~/x.py", session_), session_ / "~/x.py");
  EXPECT_EQ(exec_review_candidate_path("/abs/x.py", session_), fs::path("/abs/x.py"));
}

TEST_F(ExecReviewProposalTest, InspectsTheFirstScriptAmongProgramAndOperand) {
  // The interpreter is no script; -u is an option; tool.py is inspected.
  auto p = attach("python3", {"-u", "tool.py"}, fs::path("/usr/bin/python3"));
  EXPECT_EQ(p["operation_class"], "script_exec");
  EXPECT_EQ(p["script_location_trusted"], true);
  EXPECT_EQ(p["script_inspection"]["path"], (session_ / "tool.py").string());
  // Two layers are unwrapped without a check, so this line depends on tool.py being readable. The
  // path is then overwritten, so the comparison covers the whole report without resting on how the
  // direct call spells the path.
  auto report = **inspect_script_for_review(session_ / "tool.py");
  report["path"] = (session_ / "tool.py").string();
  EXPECT_EQ(p["script_inspection"], report);
  EXPECT_EQ(p["action"], "run");

  // A script given as the command, outside the writable roots.
  write(outside_ / "run.SH", "echo hi\n");
  // The program is considered before the operands, so tool.py is passed over although it is a
  // script too. The upper-case ending shows that extensions match in any case.
  auto q = attach("run.SH", {"tool.py"}, outside_ / "run.SH");
  EXPECT_EQ(q["script_inspection"]["path"], (outside_ / "run.SH").string());
  EXPECT_EQ(q["script_location_trusted"], false);

  // After "--" an operand that begins with "-" is the candidate.
  write(session_ / "-odd.py", "x = 1\n");
  EXPECT_EQ(attach("python3", {"--", "-odd.py"}, fs::path("/usr/bin/python3"))["script_inspection"]["path"],
            (session_ / "-odd.py").string());
}

TEST_F(ExecReviewProposalTest, LeavesTheProposalAloneWithoutAScript) {
  const auto original = infra::Json{{"action", "run"}};
  // The cases are inline code after -c, a long option that takes the next word, a file with no
  // script ending, and no operands. x.py does not exist, but that is not why it is skipped: a
  // script that cannot be found is still reported, as missing.sh shows further down.
  for (const auto& args : std::vector<Args>{{"-c", "print(1)"}, {"--command", "x.py"}, {"data.txt"}, {}}) {
    EXPECT_EQ(attach("python3", args, fs::path("/usr/bin/python3")), original) << testing::PrintToString(args);
  }
  // tool.py would be inspected here, but a proposal that is not an object cannot take the fields
  // and comes back as it was.
  EXPECT_EQ(attach("python3", {"tool.py"}, fs::path("/usr/bin/python3"), infra::Json::array({1})),
            infra::Json::array({1}));
}

// A command that removes, copies, reads or sends its operands runs none of
// them: a script among them keeps the command's own class and gets no scan.
TEST_F(ExecReviewProposalTest, AnOperandOfAFileCommandIsNoScriptItRuns) {
  for (const char* operation : {"filesystem_mutation", "sensitive_read", "network_remote"}) {
    const infra::Json proposal{{"action", "run"}, {"operation_class", operation}};
    EXPECT_EQ(attach("rm", {"-f", "tool.py"}, fs::path("/usr/bin/rm"), proposal), proposal) << operation;
  }
  // A script given as the command still runs, whatever the class.
  write(session_ / "clean.sh", "rm -f tool.py\n");
  auto own = attach("./clean.sh", {"tool.py"}, session_ / "clean.sh",
                    infra::Json{{"action", "run"}, {"operation_class", "filesystem_mutation"}});
  // The earlier class is replaced, since the program itself is the script; its operand tool.py is
  // not the one reported.
  EXPECT_EQ(own["operation_class"], "script_exec");
  EXPECT_EQ(own["script_inspection"]["path"], (session_ / "clean.sh").string());
  // An interpreter's run keeps its operand as the script.
  EXPECT_EQ(attach("python3", {"tool.py"}, fs::path("/usr/bin/python3"),
                   infra::Json{{"action", "run"}, {"operation_class", "local_repeatable_process"}})["operation_class"],
            "script_exec");
}

TEST_F(ExecReviewProposalTest, ReportsAScriptThatCannotBeRead) {
  auto p = attach("bash", {"missing.sh"}, fs::path("/bin/bash"));
  EXPECT_EQ(p["operation_class"], "script_exec");
  // Location is judged apart from readability: the path would lie in the session, so this is true
  // although there is no such file.
  EXPECT_EQ(p["script_location_trusted"], true);
  EXPECT_FALSE(p.contains("script_inspection"));
  EXPECT_EQ(p["script_inspection_unavailable"]["path"], (session_ / "missing.sh").string());
  EXPECT_EQ(p["script_inspection_unavailable"]["error"], "No such file or directory");

  // The same path as program and operand is inspected once; a folder is an error.
  fs::create_directory(session_ / "dir.py");
  auto q = attach("dir.py", {"dir.py"}, session_ / "dir.py");
  EXPECT_EQ(q["script_inspection_unavailable"]["path"], (session_ / "dir.py").string());
  EXPECT_EQ(q["script_inspection_unavailable"]["error"], "Is a directory");
}

}  // namespace
}  // namespace ostrel::tools
