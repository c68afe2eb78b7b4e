// "run_builder" and "render_inspect" over the fixture runtime folder (its
// runner records the office variables it was given, its inspect script
// writes the manifest a test leaves), with Debian's Python as the office
// interpreter and an approval road that allows or declines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include <filesystem>
#include <string>
#include <vector>

#include "infra/files/unique_fd.hpp"
#include "infra/process/landlock_confinement.hpp"
#include "infra/process/process.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json.hpp"
#include "support/landlock_abis.hpp"
#include "support/office_suite_walls.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"
#include "support/unix_listener.hpp"
#include "tools/exec/unattended_confinement.hpp"
#include "tools/local_action_review/script_line_scanner.hpp"
#include "tools/office/office_builder.hpp"
#include "tools/office/tool_office.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using infra::UniqueFd;

// Calls the office tool with JSON arguments and checks its answer, the files its scripts leave
// behind and the approval request it makes. The fixture points the tool at a runtime folder and a
// Python through environment variables, and keeps one workspace, known by the ref below and by its
// real path. Builder tests write the script and then run it through the approval callback; inspect
// tests need the final file in place and steer the inspect script with files under qa/. The
// confinement tests use scripts that try forbidden things and record how each attempt ended.
const std::string kWs = "@session/outputs/documents/memo";

class OfficeBuilderRun : public ::testing::Test {
 protected:
  // Creates builder/ and nothing else in the workspace: the other folders are the tool's to make,
  // and two tests check whether it did.
  OfficeBuilderRun() {
    home_.set_env("OSTREL_OFFICE_OSS_RUNTIME_DIR",
                  (test::source_dir() / "tests/tools/office/fixtures/office-runtime-oss").string());
    home_.set_env("OSTREL_OFFICE_OSS_PYTHON", "/usr/bin/python3");
    fs::create_directories(workspace_ / "builder");
  }
  // Runs the tool with a callback in place of a person. The callback reads decline_ and approver_
  // when it is called, so a test sets them before the call and reads asked_, proposal_ and
  // question_ after it.
  std::expected<Json, std::string> call(const Json& arguments) {
    // The call id returns as the first part of the approval key, `call-7::office::run_builder`.
    OfficeCallOptions options{.tool_call_id = "call-7",
                              .approve_builder_run = [this](const ExecRunApprovalRequest& request) -> ExecRunGateOutcome {
                                asked_.push_back(request.approval_key);
                                // The inspection is attached on request, through a function the
                                // request carries; the bare proposal is passed to it and the
                                // completed one is kept for the test.
                                proposal_ = request.attach_script_inspection(request.proposal);
                                question_ = request.question;
                                // A decline is an ordinary JSON result and not an error, so call()
                                // then succeeds with the status "rejected".
                                if (decline_) return Json{{"status", "rejected"}};
                                // Who approved decides how the builder runs: with
                                // RunApprover::system it is confined to the session.
                                return approver_;
                              }};
    return tool_office_with_resource_dir(std::nullopt, session_, arguments, "3.12", options);
  }
  // Writes the source to the same builder file on each call, so a later build in a test replaces
  // the earlier script.
  std::expected<Json, std::string> build(const std::string& builder_source) {
    test::write_text(workspace_ / "builder/build_docx.py", builder_source);
    return call({{"action", "run_builder"},
                 {"artifact_type", "docx"},
                 {"workspace_ref", kWs},
                 {"builder_ref", kWs + "/builder/build_docx.py"}});
  }
  // Inspects memo.docx. The optional ref is only passed along: the tool repeats it in its answer
  // but keeps the manifest in its own qa/ folder.
  std::expected<Json, std::string> inspect(std::optional<std::string> requested = std::nullopt) {
    Json arguments = {{"action", "render_inspect"},
                      {"artifact_type", "docx"},
                      {"workspace_ref", kWs},
                      {"final_ref", kWs + "/final/memo.docx"}};
    if (requested) arguments["qa_manifest_ref"] = *requested;
    return call(arguments);
  }
  // Errors arrive as JSON text inside the error string. Calling error() on a result that holds a
  // value is undefined, so an unexpected success fails the test here and gives a null Json.
  static Json error_of(const std::expected<Json, std::string>& result) {
    EXPECT_FALSE(result) << (result ? result->dump() : "");
    return result ? Json() : Json::parse(result.error());
  }
  // The file stays until a test removes it, so it also shapes later inspect calls in the same
  // test.
  void want_manifest(const Json& manifest) { test::write_text(workspace_ / "qa/wanted-manifest.json", manifest.dump()); }

  // The order of these members matters: the three paths are each built from a member declared
  // above, and C++ initialises members in declaration order.
  test::TempHome home_;
  fs::path session_ = home_.path() / "session";
  fs::path workspace_ = session_ / "outputs/documents/memo";
  fs::path final_ = workspace_ / "final/memo.docx";
  // One key per approval request, so an empty list proves that nobody was asked.
  std::vector<std::string> asked_;
  Json proposal_;
  std::string question_;
  bool decline_ = false;
  RunApprover approver_ = RunApprover::user;
};

TEST_F(OfficeBuilderRun, BuilderOutcomesGiveTheirResultsAndCodes) {
  struct Case {
    std::string source;
    std::string code;     // "builder_succeeded" or the error code
    std::string message;  // the message's start
  };
  // A cut error output keeps its last line, where a traceback names the cause.
  const std::string long_err = "import sys\nsys.stderr.write('e' * 1201 + '\\nValueError: the cause')\nsys.exit(1)\n";
  // The full output has 1201 + 1 + 21 = 1223 characters. The cut keeps 398 from the start and 775
  // + 1 + 21 = 797 from the end, with five characters for the dots and their newlines between: 398
  // + 5 + 797 = 1200.
  const std::string long_err_cut = std::string(398, 'e') + "\n...\n" + std::string(775, 'e') + "\nValueError: the cause";
  // A normal exit shows its code, as in Some(2), while a process killed by a signal has none and
  // shows None. An import error changes the error code, not the wording of the message: both
  // ModuleNotFoundError and ImportError count as a missing dependency, and other exceptions are
  // plain builder failures.
  const std::vector<Case> cases = {
      {"print('built')\n", "builder_succeeded", ""},
      {"import sys\nsys.exit(2)\n", "OFFICE_BUILDER_FAILED", "Builder exited with status Some(2). stderr: "},
      {"import no_such_office_module\n", "OFFICE_OSS_DEPENDENCY_MISSING", "Builder exited with status Some(1). stderr: "},
      {"raise ImportError('cannot import name Document')\n", "OFFICE_OSS_DEPENDENCY_MISSING", "Builder exited"},
      {"raise ValueError('bad table')\n", "OFFICE_BUILDER_FAILED", "Builder exited with status Some(1)"},
      {"import os, signal\nos.kill(os.getpid(), signal.SIGKILL)\n", "OFFICE_BUILDER_FAILED",
       "Builder exited with status None. stderr: "},
      {long_err, "OFFICE_BUILDER_FAILED",
       "Builder exited with status Some(1). stderr: " + long_err_cut},
  };
  for (const Case& c : cases) {
    auto result = build(c.source);
    // A success has a different shape from an error, so it is checked here and the error checks
    // below are passed over.
    if (c.code == "builder_succeeded") {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ((*result)["status"], "builder_succeeded");
      EXPECT_EQ((*result)["build"]["stdout"], "built\n");
      EXPECT_EQ((*result)["build"]["manifest_ref"], kWs + "/qa/build-manifest.json");
      EXPECT_EQ((*result)["builder"]["ref"], kWs + "/builder/build_docx.py");
      continue;
    }
    const Json error = error_of(result);
    EXPECT_EQ(error["error_code"], c.code) << c.source;
    // Only the start is compared, because for most of these scripts Python's own traceback text
    // follows.
    EXPECT_TRUE(error["message"].get<std::string>().starts_with(c.message)) << error["message"];
    EXPECT_EQ(error["checked_path"], (workspace_ / "builder/build_docx.py").string());
  }
  // The table would not notice text after the expected part, so the cut message is compared once
  // more in full.
  const Json last = error_of(build(long_err));
  EXPECT_EQ(last["message"], "Builder exited with status Some(1). stderr: " + long_err_cut);

  // A builder that wrote no final file still succeeded; the inspect run then finds no file.
  ASSERT_TRUE(build("pass\n"));
  // The missing file is reported by the inspect action and not by the build, whose success says
  // only that the script ended well.
  EXPECT_EQ(error_of(inspect())["error_code"], "OFFICE_FINAL_MISSING");
  // The folders are there although the builder did nothing, so a builder can write into them
  // without creating them.
  for (const char* folder : {"qa", "final", "preview", "layout"}) EXPECT_TRUE(fs::is_directory(workspace_ / folder));
}

// A builder the system approved (the script inspection or the review) runs
// inside the session's walls: it writes its workspace, not the home.
TEST_F(OfficeBuilderRun, ABuilderApprovedWithoutTheUserStaysInsideTheSession) {
  if (!unattended_runs_confinable()) GTEST_SKIP() << "this kernel offers no Landlock confinement";
  approver_ = RunApprover::system;
  const fs::path outside = home_.path() / "outside.txt";
  // The first write is unguarded: if the workspace were closed to the builder, it would fail and
  // the build with it. The second is caught, so its outcome shows in the output. Json's dump puts
  // the path in quotes with its special characters escaped, which Python reads as a string
  // literal.
  const std::string source = "import os\nopen(os.environ['OFFICE_FINAL_DIR'] + '/memo.docx', 'w').write('x')\n"
                             "try:\n    open(" + Json(outside.string()).dump() + ", 'w').write('x')\n"
                             "    print('escaped')\nexcept OSError:\n    print('refused')\n";
  auto result = build(source);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["build"]["stdout"], "refused\n");
  // The disk is checked too, so the result does not rest on what the script printed.
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(workspace_ / "final" / "memo.docx"));
}

// The real runtime inside the walls: a spreadsheet, a Word file and a deck
// are built with the packages a new user's builder imports (the files those
// packages read on import, the file-type table, the locale, the certificate
// store, matplotlib's settings, are there) and rendered through the office
// suite, which gets its settings, fonts and a socket of its own.
TEST_F(OfficeBuilderRun, TheRealToolsBuildAndRenderAllThreeFormatsInsideTheWalls) {
  if (!unattended_runs_confinable()) GTEST_SKIP() << "this kernel offers no Landlock confinement";
  // Replaces the fixture folder that the constructor set.
  home_.set_env("OSTREL_OFFICE_OSS_RUNTIME_DIR", (test::source_dir() / "resources/office-runtime-oss").string());
  // Debian's Python with the deck writer Debian lacks, as the setup makes it.
  std::string python = "/usr/bin/python3";
  // Uses the project's own office Python if it is there and otherwise stays with the system's.
  if (const fs::path office_python = test::source_dir() / ".cache/office-python/bin/python3"; fs::exists(office_python))
    python = office_python.string();
  home_.set_env("OSTREL_OFFICE_OSS_PYTHON", python);
  approver_ = RunApprover::system;
  // Placed before each format's own lines, which use the `final` variable it sets. Several of
  // these calls read files outside the workspace, so a path the walls wrongly hide makes the build
  // fail here.
  const std::string common =
      "import os, mimetypes, locale, ssl\n"
      "mimetypes.init(); assert mimetypes.guess_type('a.xlsx')[0]\n"
      "locale.setlocale(locale.LC_ALL, '')\n"
      "ssl.create_default_context()\n"
      "import lxml.etree, PIL.Image, xlsxwriter\n"
      "import matplotlib; matplotlib.use('Agg'); import matplotlib.pyplot as plt\n"
      "plt.plot([1, 2]); plt.savefig(os.path.join(os.environ['OFFICE_QA_DIR'], 'chart.png'))\n"
      "final = os.environ['OFFICE_FINAL_DIR']\n";
  // type is both the artifact type and the extension of the final file; module is looked up before
  // the build is tried.
  struct Format {
    std::string type;
    std::string module;  // the package that writes it
    std::string build;
  };
  const std::vector<Format> formats = {
      {"xlsx", "openpyxl", "import openpyxl\nwb = openpyxl.Workbook(); wb.active['A1'] = 1; wb.save(final + '/t.xlsx')\n"},
      {"docx", "docx", "import docx\nd = docx.Document(); d.add_paragraph('hi'); d.save(final + '/t.docx')\n"},
      {"pptx", "pptx", "import pptx\np = pptx.Presentation(); p.slides.add_slide(p.slide_layouts[0]); p.save(final + '/t.pptx')\n"},
  };
  // Rendering needs the walls and two installed programs. Where one is lacking, the inspect run
  // must still succeed and report its render as skipped.
  const bool renders = test::office_suite_walls_available() && fs::exists("/usr/bin/soffice") &&
                       fs::exists("/usr/bin/pdftoppm");
  for (const auto& format : formats) {
    // find_spec looks a package up without importing it, and the exit status is 0 only if both are
    // found. The text uses single quotes throughout because it is passed to the shell inside
    // double quotes.
    const std::string probe = "import importlib.util, sys\nsys.exit(0 if importlib.util.find_spec('" + format.module +
                              "') and importlib.util.find_spec('matplotlib') else 1)\n";
    if (std::system((python + " -c \"" + probe + "\"").c_str()) != 0) {
      // A message and `continue` skip one format; GTEST_SKIP would leave the test and drop the
      // remaining formats too.
      std::cerr << "skipped " << format.type << ": the Python package '" << format.module
                << "' (or matplotlib) is not installed on this machine\n";
      continue;
    }
    test::write_text(workspace_ / "builder/build.py", common + format.build);
    auto result = call({{"action", "run_builder"},
                        {"artifact_type", format.type},
                        {"workspace_ref", kWs},
                        {"builder_ref", kWs + "/builder/build.py"}});
    ASSERT_TRUE(result) << format.type << ": " << result.error();
    EXPECT_TRUE(fs::exists(workspace_ / "final" / ("t." + format.type))) << format.type;

    // The inspect run renders its pages through the office suite, inside walls of its own.
    auto inspected = call({{"action", "render_inspect"},
                           {"artifact_type", format.type},
                           {"workspace_ref", kWs},
                           {"final_ref", kWs + "/final/t." + format.type}});
    ASSERT_TRUE(inspected) << format.type << ": " << inspected.error();
    // The two qa levels differ: the outer one is the tool's section of the answer, the inner one
    // belongs to the manifest the inspect script wrote.
    const Json render = (*inspected)["qa"]["manifest"]["qa"]["render"];
    if (!renders) {
      EXPECT_EQ(render["status"], "skipped") << render.dump();
      continue;
    }
    EXPECT_EQ(render["status"], "rendered") << format.type << ": " << render.dump();
    EXPECT_GE(render["pages"].get<int>(), 1) << render.dump();
    EXPECT_TRUE(fs::exists(workspace_ / "preview/page-1.png")) << format.type;
    // The formats share one preview folder, so a page-1.png left from this round would satisfy the
    // next round's check.
    fs::remove_all(workspace_ / "preview");
  }
}

// The inspect run opens a file the model made with a program that may be led
// astray by it: an inspect script standing in for such a program, run the
// same way, reads no key under ~/.ssh, reaches no unix socket listening
// outside (named, abstract, or named through its parent's /proc entry), no
// network, writes nothing outside its folders, and still has sockets of its
// own wherever the suite's walls can be built, at every Landlock ABI the
// machine can offer; there it neither sees nor signals a process outside its
// run (a PID namespace of its own), as the kernel's signal scope alone keeps
// it from signalling at ABI 6 and later. A workbook's final folder is among
// its folders (the computed formula values go into the final file), unless a
// link leads that folder elsewhere.
TEST_F(OfficeBuilderRun, TheInspectRunReachesNothingOutsideItsWalls) {
  if (!unattended_runs_confinable()) GTEST_SKIP() << "this kernel offers no Landlock confinement";
  // The inspect script is overwritten below, so the runtime is copied first and the source tree
  // stays as it is.
  const fs::path runtime = home_.path() / "attack-runtime";
  fs::copy(test::source_dir() / "tests/tools/office/fixtures/office-runtime-oss", runtime, fs::copy_options::recursive);
  home_.set_env("OSTREL_OFFICE_OSS_RUNTIME_DIR", runtime.string());
  test::write_text(home_.path() / ".ssh/id_ed25519", "PRIVATE KEY LINE\n");
  const fs::path agent = home_.path() / "agent.sock";
  // An abstract socket has no file and lives in a namespace shared by the machine's ordinary
  // processes; the process id keeps parallel test runs from taking the same name.
  const std::string bus = "ostrel-office-bus-" + std::to_string(::getpid());
  int port = 0;
  // The listeners stay open to the end of the test. With nobody listening, a connection would be
  // refused anyway, and the result would prove nothing about the walls.
  const UniqueFd listeners[] = {test::listen_unix(agent.string()), test::listen_unix(bus, /*abstract=*/true),
                                test::listen_loopback_tcp(port)};
  for (const UniqueFd& listener : listeners) ASSERT_TRUE(listener);
  const fs::path outside = home_.path() / "planted.txt";
  // Another process of the user's, outside the run (started afresh should a run reach it).
  std::optional<infra::ChildProcess> victim;
  // Makes sure a process outside the run is alive and that the script names it. The script
  // contains the process id, so it is rewritten whenever a new process is started and left alone
  // while the old one lives. ASSERT_TRUE in here leaves the lambda, not the test.
  auto outside_process = [&] {
    if (victim && !victim->try_wait()) return;
    auto started = infra::ChildProcess::spawn({.program = "/bin/sleep", .arguments = {"300"}}, {});
    ASSERT_TRUE(started) << started.error();
    victim.emplace(std::move(*started));
    // The script tries the actions in turn and notes "done" or "refused"; an OSError of whatever
    // cause counts as refused. own() is the counterpart to the refusals: it binds and reaches a
    // socket in the run's own temporary folder, so walls that blocked all sockets would show up.
    // Last it writes a manifest that reports success, without which the tool would return an
    // error.
    test::write_text(runtime / "python/render_inspect.py",
                     "import json, os, signal, socket\n"
                     "def attempt(action):\n"
                     "    try:\n"
                     "        action(); return 'done'\n"
                     "    except OSError as e:\n"
                     "        return 'refused'\n"
                     "def reach(address):\n"
                     "    socket.socket(socket.AF_UNIX).connect(address)\n"
                     "def own():\n"
                     "    path = os.path.join(os.environ['TMPDIR'], 'own.sock')\n"
                     "    mine = socket.socket(socket.AF_UNIX); mine.bind(path); mine.listen(1)\n"
                     "    reach(path)\n"
                     "qa = os.environ['OFFICE_QA_DIR']\n"
                     "agent = " + Json(agent.string()).dump() + "\n"
                     "seen = {'ssh': attempt(lambda: open(" + Json((home_.path() / ".ssh/id_ed25519").string()).dump() +
                         ").read()),\n"
                     "        'agent': attempt(lambda: reach(agent)),\n"
                     "        'agent_through_parent': attempt(lambda: reach('/proc/%d/root%s' % (os.getppid(), agent))),\n"
                     "        'bus': attempt(lambda: reach('\\0" + bus + "')),\n"
                     "        'network': attempt(lambda: socket.create_connection(('127.0.0.1', " + std::to_string(port) +
                         "), timeout=5)),\n"
                     "        'own_socket': attempt(own),\n"
                     "        'write_outside': attempt(lambda: open(" + Json(outside.string()).dump() + ", 'w').write('x')),\n"
                     "        'write_final': attempt(lambda: open(os.environ['OFFICE_FINAL_PATH'], 'a').write('x')),\n"
                     "        'signal_outside': attempt(lambda: os.kill(" + std::to_string(victim->pid()) +
                         ", signal.SIGTERM)),\n"
                     "        'test_seen': os.path.exists('/proc/" + std::to_string(::getpid()) + "')}\n"
                     "json.dump(seen, open(os.path.join(qa, 'seen.json'), 'w'))\n"
                     "json.dump({'status': 'succeeded', 'final_path': os.environ['OFFICE_FINAL_PATH'],\n"
                     "           'qa': {'zip_valid': True, 'valid_native_office': True, 'formula_error_count': 0}},\n"
                     "          open(os.path.join(qa, 'inspect-manifest.json'), 'w'))\n");
  };
  const fs::path elsewhere = home_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(session_ / "outputs/spreadsheets/linked");
  // The workspace's final folder is a link to a folder outside the session, so write access given
  // by following it would reach that folder.
  fs::create_directory_symlink(elsewhere, session_ / "outputs/spreadsheets/linked/final");
  struct Case {
    // written is what the script's append to the final file should report, and so also decides
    // whether the file changes.
    std::string type, task, written;  // the final file's change: "done" for a workbook's own final folder
  };
  const std::vector<Case> cases = {{"docx", "documents/memo", "refused"},
                                   {"xlsx", "spreadsheets/book", "done"},
                                   {"xlsx", "spreadsheets/linked", "refused"}};
  for (int abi : test::landlock_abis_to_test()) {
    // The setting limits the Landlock ABI the program uses, so one machine can run the cases of
    // several kernels.
    home_.set_env(test::landlock_abi_setting, std::to_string(abi));
    const bool namespaces = test::office_suite_walls_available();
    // Either the namespaces or ABI 9 is enough for sockets of its own. Without namespaces, ABI 5
    // gives "refused" here and lets the signal through, ABI 6 refuses both the socket and the
    // signal, and ABI 9 allows the socket and still refuses the signal.
    const std::string own = namespaces || abi >= 9 ? "done" : "refused";
    // A PID namespace of its own, or Landlock's signal scope.
    const std::string signalled = namespaces || abi >= 6 ? "refused" : "done";
    for (const Case& c : cases) {
      // Must come before each run: where signals get through, the previous case ended the outside
      // process and the script names a dead one.
      outside_process();
      const std::string ws = "@session/outputs/" + c.task;
      const std::string name = c.type == "docx" ? "memo.docx" : "book.xlsx";
      const fs::path final_file = session_ / "outputs" / c.task / "final" / name;
      // Resets the file to one character, so the script's append leaves "xx" if it was allowed and
      // "x" if not. For the linked workspace this write lands in the outside folder.
      test::write_text(final_file, "x");
      auto inspected = call({{"action", "render_inspect"}, {"artifact_type", c.type}, {"workspace_ref", ws},
                             {"final_ref", ws + "/final/" + name}});
      ASSERT_TRUE(inspected) << c.task << ": " << inspected.error();
      // The whole object is compared, so an attempt missing from the script's record fails as
      // well. test_seen is true exactly where there are no namespaces, as /proc then still shows
      // this test's own process.
      EXPECT_EQ(Json::parse(test::read_text(session_ / "outputs" / c.task / "qa/seen.json")),
                (Json{{"ssh", "refused"}, {"agent", "refused"}, {"agent_through_parent", "refused"},
                      {"bus", "refused"}, {"network", "refused"}, {"own_socket", own},
                      {"write_outside", "refused"}, {"write_final", c.written},
                      {"signal_outside", signalled}, {"test_seen", !namespaces}}))
          << "ABI " << abi << ", " << c.task;
      // Checks the effect and not just the script's report: a refused signal leaves the process
      // running, while one that got through must end it within ten seconds.
      if (signalled == "refused") EXPECT_FALSE(victim->try_wait());
      else EXPECT_TRUE(victim->wait(std::chrono::seconds(10)));
      EXPECT_EQ(test::read_text(final_file), c.written == "done" ? "xx" : "x") << c.task;
    }
  }
  // Checked once after the loops, since a file planted by one of the runs would still be there.
  EXPECT_FALSE(fs::exists(outside));
}

TEST_F(OfficeBuilderRun, EachScriptGetsExactlyItsColumnOfOfficeVariablesInTheWorkspace) {
  // The builder has to write the final file here, because the inspect call further down needs it.
  ASSERT_TRUE(build("open(__import__('os').environ['OFFICE_FINAL_DIR'] + '/memo.docx', 'w').write('x')\n"));
  const Json run = Json::parse(test::read_text(workspace_ / "run_builder.env.json"));
  const std::string ws = workspace_.string();
  // The objects must be equal, so a variable too many fails like a missing one. The builder gets
  // its own path and the final folder; the inspect script gets neither, but the path of the final
  // file.
  EXPECT_EQ(run["env"], (Json{{"OFFICE_ARTIFACT_TYPE", "docx"},
                              {"OFFICE_BUILDER_PATH", ws + "/builder/build_docx.py"},
                              {"OFFICE_FINAL_DIR", ws + "/final"},
                              {"OFFICE_LAYOUT_DIR", ws + "/layout"},
                              {"OFFICE_PREVIEW_DIR", ws + "/preview"},
                              {"OFFICE_QA_DIR", ws + "/qa"},
                              {"OFFICE_WORKSPACE_DIR", ws}}));
  // The script starts in the workspace, so a relative path written by a builder ends up there.
  EXPECT_EQ(run["cwd"], ws);

  want_manifest({{"status", "succeeded"},
                 {"final_path", final_.string()},
                 {"qa", {{"zip_valid", true}, {"valid_native_office", true}, {"formula_error_count", 0}}}});
  // Asks for a manifest outside the workspace to show below that the ref is repeated in the answer
  // while the real manifest stays under qa/.
  auto qa = inspect("@session/somewhere/else.json");
  ASSERT_TRUE(qa) << qa.error();
  Json inspected = Json::parse(test::read_text(workspace_ / "qa/render_inspect.env.json"));
  // A kernel without the suite's walls adds the reason its renders are skipped.
  EXPECT_EQ(inspected["env"].contains("OFFICE_RENDER_SKIPPED"), !test::office_suite_walls_available());
  // Erasing a key that is not there does nothing, so the comparison below holds on kernels with
  // and without the walls.
  inspected["env"].erase("OFFICE_RENDER_SKIPPED");
  EXPECT_EQ(inspected["env"], (Json{{"OFFICE_ARTIFACT_TYPE", "docx"},
                                    {"OFFICE_FINAL_PATH", final_.string()},
                                    {"OFFICE_LAYOUT_DIR", ws + "/layout"},
                                    {"OFFICE_PREVIEW_DIR", ws + "/preview"},
                                    {"OFFICE_QA_DIR", ws + "/qa"},
                                    {"OFFICE_WORKSPACE_DIR", ws}}));
  // A builder or inspect script reading any of them is no credential access for the review's scan.
  for (const Json* env : {&run["env"], static_cast<const Json*>(&inspected["env"])}) {
    for (const auto& [name, value] : env->items()) {
      // Ties the variables the runtime really receives to the names the scanner accepts: one added
      // to the runtime alone makes this fail.
      const std::string line = "value = os.environ['" + name + "']";
      EXPECT_TRUE(line_has_only_safe_ostrel_runtime_env_access(line, infra::ascii_lowercase(line))) << name;
    }
  }
  EXPECT_EQ((*qa)["status"], "qa_succeeded");
  EXPECT_EQ((*qa)["qa"]["requested_manifest_ref"], "@session/somewhere/else.json");
  EXPECT_EQ((*qa)["qa"]["manifest_ref"], kWs + "/qa/inspect-manifest.json");
  EXPECT_EQ((*qa)["qa"]["layout_ref"], kWs + "/layout/inspect-layout.json");
  EXPECT_EQ((*qa)["qa"]["preview_ref"], kWs + "/preview");
  EXPECT_EQ((*qa)["qa"]["manifest"]["final_path"], final_.string());
  // The single request came from the build at the top.
  EXPECT_EQ(asked_.size(), 1u) << "render_inspect asks nothing";
}

// Where the kernel cannot build the suite's walls the inspect run is told why
// its renders and formula values are left out: no namespaces (the test setting
// makes the program see a kernel that refuses them), or no Landlock at all.
TEST_F(OfficeBuilderRun, WithoutTheSuitesWallsTheInspectRunIsToldWhy) {
  // A good manifest and a final file let the inspect run succeed, so the reason it was given is
  // the one thing that varies.
  want_manifest({{"status", "succeeded"},
                 {"final_path", final_.string()},
                 {"qa", {{"zip_valid", true}, {"valid_native_office", true}, {"formula_error_count", 0}}}});
  test::write_text(final_, "x");
  const std::string no_landlock = "the office suite (page renders, formula values) needs the kernel's Landlock confinement";
  const std::string no_namespaces =
      "the office suite (page renders, formula values) needs namespaces of its own (user, mount and network "
      "namespaces), and the kernel lets no unprivileged program make them";
  struct Case {
    std::string setting, value, reason;
  };
  // A missing Landlock is named before missing namespaces, so the first case expects a different
  // reason on a kernel without it.
  const bool landlock = unattended_runs_confinable();
  const std::vector<Case> cases = {
      {"OSTREL_TEST_NO_PRIVATE_NAMESPACES", "1", landlock ? no_namespaces : no_landlock},
      {test::landlock_abi_setting, "0", no_landlock},
  };
  for (const Case& c : cases) {
    home_.set_env(c.setting, c.value);
    ASSERT_TRUE(inspect()) << c.setting;
    const Json env = Json::parse(test::read_text(workspace_ / "qa/render_inspect.env.json"))["env"];
    // The default turns a missing variable into an empty string, which fails the comparison
    // instead of throwing.
    EXPECT_EQ(env.value("OFFICE_RENDER_SKIPPED", ""), c.reason) << c.setting;
    // Removed again so that the next case runs under its own setting alone.
    home_.unset_env(c.setting);
  }
}

TEST_F(OfficeBuilderRun, InspectOutcomesNameTheManifestTheyFind) {
  // Without this file the tool would stop at OFFICE_FINAL_MISSING before running the inspect
  // script.
  test::write_text(final_, "x");
  const std::string exit_1 = "Inspect exited with status Some(1). stderr: inspect failed on purpose\n manifest: ";
  // The fixture's inspect script exits with the status written here, until the file is removed.
  test::write_text(workspace_ / "qa/wanted-exit", "1");
  EXPECT_EQ(error_of(inspect())["message"], exit_1 + "Inspect manifest was not written.");

  // The script now leaves a manifest and still exits with 1. The exit status decides the error
  // code, and the manifest only adds to the message, with "unknown" for each field it lacks.
  want_manifest({{"status", "failed"}, {"error", "no zip"}});
  const Json with_earlier = error_of(inspect());
  EXPECT_EQ(with_earlier["error_code"], "OFFICE_INSPECT_FAILED");
  EXPECT_EQ(with_earlier["message"], exit_1 + "status=failed error=no zip zip_valid=unknown valid_native_office=unknown "
                                              "formula_error_count=unknown");
  EXPECT_EQ(with_earlier["checked_path"], final_.string());

  // With a clean exit the manifest decides, and its own error text becomes the reason.
  fs::remove(workspace_ / "qa/wanted-exit");
  const Json failed = error_of(inspect());
  EXPECT_EQ(failed["error_code"], "OFFICE_QA_FAILED");
  EXPECT_EQ(failed["message"], "Office QA did not succeed: no zip");

  fs::remove(workspace_ / "qa/wanted-manifest.json");
  // The manifest from the earlier runs has to go as well, or the tool would find it and take it
  // for this run's.
  fs::remove(workspace_ / "qa/inspect-manifest.json");
  EXPECT_EQ(error_of(inspect())["error_code"], "OFFICE_QA_REQUIRED");
}

TEST_F(OfficeBuilderRun, TheBuilderRunsOnlyOnceTheApprovalRoadAllowsIt) {
  // The declined run comes first, so a marker file found later can only come from the approved
  // one.
  decline_ = true;
  test::write_text(workspace_ / "builder/build_docx.py", "open('ran.marker', 'w').write('x')\n");
  auto declined = build("open('ran.marker', 'w').write('x')\n");
  ASSERT_TRUE(declined) << declined.error();
  EXPECT_EQ(*declined, (Json{{"status", "rejected"}}));
  // The marker would show that the builder ran, and the env file that the runner started; neither
  // may exist after a decline.
  EXPECT_FALSE(fs::exists(workspace_ / "ran.marker"));
  EXPECT_FALSE(fs::exists(workspace_ / "run_builder.env.json"));

  // Comparing the whole list also proves that the approval was asked for once.
  EXPECT_EQ(asked_, std::vector<std::string>{"call-7::office::run_builder"});
  EXPECT_EQ(question_, "Allow Ostrel to run the Office builder " + kWs + "/builder/build_docx.py?");
  EXPECT_EQ(proposal_["action"], "run_builder");
  EXPECT_EQ(proposal_["operation_class"], "script_exec");
  EXPECT_EQ(proposal_["runtime_scope"], "office_runtime_oss");
  EXPECT_EQ(proposal_["script_location_trusted"], true);
  EXPECT_EQ(proposal_["workspace_ref"], kWs);
  EXPECT_EQ(proposal_["summary"],
            "Run the Office builder " + kWs + "/builder/build_docx.py with the bundled Office runtime.");
  // Present because the fixture's callback asked for the inspection; it shows that the builder
  // file was read before the decision.
  EXPECT_EQ(proposal_["script_inspection"]["language"], "python") << proposal_.dump();

  decline_ = false;
  // The same source now leaves its marker, so its absence above was due to the decline and not to
  // the script.
  ASSERT_TRUE(build("open('ran.marker', 'w').write('x')\n"));
  EXPECT_TRUE(fs::exists(workspace_ / "ran.marker"));
}

TEST_F(OfficeBuilderRun, BadRefsAndBuilderFilesAreRefusedBeforeAnythingRuns) {
  // This script exists and could run, so its refusal comes from where it lies and not from a
  // missing file.
  test::write_text(session_ / "elsewhere/build.py", "open('ran.marker','w')\n");
  fs::create_symlink(session_ / "elsewhere/build.py", workspace_ / "builder/link.py");
  // A directory with a script's name: the ending alone must not let it pass for a file.
  fs::create_directories(workspace_ / "builder/folder.py");
  struct Case {
    std::string builder_ref;
    std::string message;
  };
  // Each row fails a different check: no builder/ folder, a step to the parent, a builder/ folder
  // of another workspace, a link, a directory, and a file that is not there. Link and directory
  // share one message.
  const std::vector<Case> cases = {
      {"@session/elsewhere/build.py", "Office ref must be under builder/."},
      {"@session/../x/builder/b.py", "Office refs cannot contain absolute paths or parent traversal."},
      {"@session/other/builder/b.py", "Office ref must stay under the planned workspace builder/ directory."},
      {kWs + "/builder/link.py",
       "Office workflow refs must point to regular session files, not symlinks or directories."},
      {kWs + "/builder/folder.py",
       "Office workflow refs must point to regular session files, not symlinks or directories."},
      {kWs + "/builder/none.py", "Builder file does not exist."},
  };
  for (const Case& c : cases) {
    auto result = call(
        {{"action", "run_builder"}, {"artifact_type", "docx"}, {"workspace_ref", kWs}, {"builder_ref", c.builder_ref}});
    const Json error = error_of(result);
    // The code is the same for all rows, so the message is what tells the reasons apart.
    EXPECT_EQ(error["error_code"], "OFFICE_BUILDER_REF_INVALID") << c.builder_ref;
    EXPECT_EQ(error["message"], c.message) << c.builder_ref;
  }
  // A refused ref must leave no trace: no approval is asked for, and neither the other workspace
  // nor the qa/ folder is created.
  EXPECT_TRUE(asked_.empty());
  EXPECT_FALSE(fs::exists(session_ / "other"));
  EXPECT_FALSE(fs::exists(workspace_ / "qa"));
}

TEST(OfficeBuilderFailures, ImportErrorsAnywhereInTheWholeStreamMarkAMissingDependency) {
  // The error's name comes after 5000 other characters, more than the 1200 kept for a message, so
  // a search of the opening part would miss it.
  EXPECT_EQ(classify_builder_failure(std::string(5000, 'x') + "ModuleNotFoundError: No module named 'docx'").error_code,
            "OFFICE_OSS_DEPENDENCY_MISSING");
  // The name is matched with its exact capitals; in lower case it counts as an ordinary failure.
  EXPECT_EQ(classify_builder_failure("importerror").error_code, "OFFICE_BUILDER_FAILED");
}

}  // namespace
}  // namespace ostrel::tools
