// The office runtime folder and interpreter lookup, and "check_runtime" with
// a fake interpreter (a shell script that records its argv, working folder,
// environment and process id, then acts as its mode file says) and once with
// Debian's own Python.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "infra/text/json.hpp"
#include "support/process_groups.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/office/office_command.hpp"
#include "tools/office/office_runtime.hpp"
#include "tools/office/tool_office.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// The two flags leave out one required piece, for the tests of incomplete runtimes. The files hold
// next to nothing because these tests only need them to exist: the probe passes its code with -c
// and does not run them.
void write_runtime(const fs::path& root, bool manifest = true, bool scripts = true) {
  fs::create_directories(root);
  if (manifest) test::write_text(root / "manifest.json", "{}\n");
  if (scripts) {
    test::write_text(root / "python/run_builder.py", "\n");
    test::write_text(root / "python/render_inspect.py", "\n");
  }
}

// Each part must end with a NUL, the way the fake interpreter writes its arguments, so "a\0b\0"
// gives a and b. Empty arguments are kept, and text after the last NUL is dropped. NUL is used
// because an argument can contain line breaks but never a NUL.
std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Prepares a complete runtime below the resource folder and an interpreter that is not yet
// configured. A test selects the interpreter through the environment variable, picks its behaviour
// with mode and then calls check.
class OfficeRuntime : public ::testing::Test {
 protected:
  OfficeRuntime() {
    // Blank values count as not set, so settings from the shell that started the tests cannot
    // decide the lookup.
    home_.set_env("OSTREL_OFFICE_OSS_RUNTIME_DIR", "");
    home_.set_env("OSTREL_OFFICE_OSS_PYTHON", "");
    fs::create_directories(session_);
    write_runtime(resources_ / "office-runtime-oss");
    // The fake interpreter: records what it was given, then follows `mode`.
    test::write_text(fake_, R"SH(#!/bin/sh
here=$(dirname "$0")
for a in "$@"; do printf '%s\0' "$a"; done > "$here/argv"
pwd > "$here/cwd"
env > "$here/env"
echo $$ > "$here/pid"
case "$(cat "$here/mode" 2>/dev/null)" in
  fail) head -c 1300 /dev/zero | tr '\0' 'e' >&2; exit 1 ;;
  sleep) head -c 900 /dev/zero | tr '\0' 'o'; head -c 900 /dev/zero | tr '\0' 'e' >&2; touch "$here/started"; exec sleep 60 ;;
  flood) head -c 1048576 /dev/zero | tr '\0' 'x' >&2; exit 3 ;;
esac
exit 0
)SH");
    // The script is started directly as a program, so it needs the execute permission for its
    // first line to take effect.
    fs::permissions(fake_, fs::perms::owner_all);
  }

  // Runs the action with workbook defaults. Entries in extra override them, so a test can switch
  // the artifact type, and without a folder of its own it gets the prepared resources.
  std::expected<Json, std::string> check(const Json& extra = Json::object(),
                                         std::optional<fs::path> resources = std::nullopt, std::stop_token stop = {}) {
    Json arguments = {{"action", "check_runtime"}, {"artifact_type", "xlsx"}};
    // An argument written as {} arrives here as a JSON null and not as an empty object, and update
    // accepts objects only.
    if (extra.is_object()) arguments.update(extra);
    return tool_office_with_resource_dir(resources ? resources : std::optional(resources_), session_, arguments, "3.12",
                                         {.stop = stop});
  }
  // Office errors are JSON in the error string. An unexpected success is recorded and gives a null
  // value. A cancelled request returns a bare code that is not JSON, so that test reads the error
  // itself.
  static Json error_of(const std::expected<Json, std::string>& result) {
    EXPECT_FALSE(result) << (result ? result->dump() : "");
    return result ? Json() : Json::parse(result.error());
  }
  // The mode stays until it is changed; before the first call there is no mode file, and the fake
  // then exits with 0. In sleep mode it creates "started" only after its output is written.
  void mode(const std::string& m) { test::write_text(bin_ / "mode", m); }

  // The home comes first because the paths below are built from it in the order of declaration,
  // fake_ from bin_ last.
  test::TempHome home_;
  fs::path session_ = home_.path() / "session";
  fs::path resources_ = home_.path() / "resources";
  fs::path bin_ = home_.path() / "bin";
  fs::path fake_ = bin_ / "python";
};

TEST_F(OfficeRuntime, TheRuntimeFolderComesFromTheVariableOrTheResourceFolderAndIsCheckedInOrder) {
  const fs::path good = home_.path() / "dev runtime";
  write_runtime(good);
  write_runtime(home_.path() / "no-manifest", false, true);
  write_runtime(home_.path() / "no-scripts", true, false);
  // Here office-runtime-oss exists but is a regular file, which gives another error than a
  // resource folder that has no such entry at all.
  test::write_text(home_.path() / "plain/office-runtime-oss", "a file");
  fs::create_directories(home_.path() / "empty");
  fs::create_symlink(home_.path() / "gone", home_.path() / "dangling");
  // An interpreter is configured for all cases, so the failures below can only come from the
  // runtime folder.
  home_.set_env("OSTREL_OFFICE_OSS_PYTHON", fake_.string());

  // checked is the path the error has to name, with nullopt standing for JSON null. The last field
  // is the runtime's source when it is ready and the error message otherwise.
  struct Case {
    std::string env;
    std::optional<fs::path> resources;
    std::string code;  // or "runtime_ready"
    std::optional<std::string> checked;
    std::string source_or_message;
  };
  const std::string missing_dir = "Open-source Office runtime path is not a directory.";
  // A blank variable falls back to the resource folder, and spaces around a path are cut off while
  // the one inside "dev runtime" stays. A variable that names a bad folder is an error even though
  // the resource folder is good. With an empty resource folder the error names that folder; with
  // none at all it names no path.
  const std::vector<Case> cases = {
      {"  ", resources_, "runtime_ready", std::nullopt, "bundled"},
      {"  " + good.string() + " ", resources_, "runtime_ready", std::nullopt, "env"},
      {(home_.path() / "missing").string(), resources_, "OFFICE_OSS_RUNTIME_MISSING",
       (home_.path() / "missing").string(), missing_dir},
      {(home_.path() / "dangling").string(), resources_, "OFFICE_OSS_RUNTIME_MISSING",
       (home_.path() / "dangling").string(), missing_dir},
      {"", home_.path() / "plain", "OFFICE_OSS_RUNTIME_MISSING",
       (home_.path() / "plain/office-runtime-oss").string(), missing_dir},
      {"", home_.path() / "empty", "OFFICE_OSS_RUNTIME_MISSING", (home_.path() / "empty").string(),
       "Open-source Office runtime directory was not found."},
      {"", fs::path(), "OFFICE_OSS_RUNTIME_MISSING", std::nullopt,
       "Open-source Office runtime directory was not found."},
      {(home_.path() / "no-manifest").string(), resources_, "OFFICE_OSS_RUNTIME_INVALID",
       (home_.path() / "no-manifest/manifest.json").string(), "Open-source Office runtime is missing a required file."},
      {(home_.path() / "no-scripts").string(), resources_, "OFFICE_OSS_RUNTIME_INVALID",
       (home_.path() / "no-scripts/python/run_builder.py").string(),
       "Open-source Office runtime is missing a required file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env + " | " + (c.resources ? c.resources->string() : "none"));
    home_.set_env("OSTREL_OFFICE_OSS_RUNTIME_DIR", c.env);
    // An empty path stands for "no resource folder".
    auto result = tool_office_with_resource_dir(c.resources && !c.resources->empty() ? c.resources : std::nullopt,
                                                session_, {{"action", "check_runtime"}, {"artifact_type", "xlsx"}},
                                                "3.12");
    if (c.code == "runtime_ready") {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ((*result)["runtime"]["source"], c.source_or_message);
      continue;
    }
    const Json error = error_of(result);
    EXPECT_EQ(error["error_code"], c.code);
    EXPECT_EQ(error["message"], c.source_or_message);
    EXPECT_EQ(error["checked_path"], c.checked ? Json(*c.checked) : Json(nullptr));
  }
}

TEST_F(OfficeRuntime, TheRuntimeIsLookedForBeforeTheInterpreterAndAMissingInterpreterNamesTheSession) {
  // The interpreter is missing here as well, because the fixture blanked its variable, so the
  // error code shows which lookup comes first.
  const Json broken = error_of(check({}, home_.path() / "nothing-here"));
  EXPECT_EQ(broken["error_code"], "OFFICE_OSS_RUNTIME_MISSING");

  const Json no_python = error_of(check({{"workspace_ref", " @session/x "}}));
  EXPECT_EQ(no_python["error_code"], "OFFICE_OSS_PYTHON_MISSING");
  EXPECT_EQ(no_python["message"], "No explicit Office Python interpreter or active session workspace runtime was found.");
  EXPECT_EQ(no_python["checked_path"], session_.string());
  // The reference comes back exactly as it was given, with its spaces, while checked_path names
  // the session folder.
  EXPECT_EQ(no_python["workspace_ref"], " @session/x ");
}

TEST_F(OfficeRuntime, TheProbeRunsTheScriptWithTheTypesModulesAndWithoutTheApplicationsSecrets) {
  home_.set_env("OSTREL_OFFICE_OSS_PYTHON", " " + fake_.string() + " ");
  home_.set_env("OPENAI_API_KEY", "sk-application");
  home_.set_env("MY_TOOL_SETTING", "kept");
  // The order of the modules matters, since the recorded argument list is compared as a whole.
  const std::pair<const char*, std::vector<std::string>> types[] = {
      {"docx", {"docx", "lxml", "pdf2image"}}, {"pptx", {"pptx", "lxml"}}, {"xlsx", {"xlsxwriter", "openpyxl"}}};
  for (const auto& [type, modules] : types) {
    auto result = check({{"artifact_type", type}, {"workspace_ref", " @session/w "}});
    ASSERT_TRUE(result) << result.error();
    std::vector<std::string> expected = {"-c", std::string(office_import_probe_script())};
    expected.insert(expected.end(), modules.begin(), modules.end());
    EXPECT_EQ(split_nul(test::read_text(bin_ / "argv")), expected) << type;
    EXPECT_EQ((*result)["status"], "runtime_ready");
    EXPECT_EQ((*result)["workspace_ref"], " @session/w ");
    EXPECT_EQ((*result)["python"], (Json{{"command", fake_.string()}, {"source", "env"}}));
    EXPECT_EQ((*result)["next_steps"].size(), 5u);
  }
  // The length is pinned, so an edit to the probe script has to change this number too.
  EXPECT_EQ(office_import_probe_script().size(), 350u);
  const std::string env = test::read_text(bin_ / "env");
  EXPECT_EQ(env.find("OPENAI_API_KEY"), std::string::npos);
  // The interpreter's own variable, which begins with OSTREL_, is set in this process, so its
  // absence shows that the child gets a filtered environment.
  EXPECT_EQ(env.find("OSTREL_"), std::string::npos);
  EXPECT_NE(env.find("MY_TOOL_SETTING=kept"), std::string::npos);

  auto deck = check({{"artifact_type", "pptx"}});
  ASSERT_TRUE(deck) << deck.error();
  EXPECT_EQ((*deck)["workspace_ref"], nullptr);
  EXPECT_EQ((*deck)["runtime"]["node_dependencies"], Json::array({"pptxgenjs"}));
  EXPECT_EQ((*deck)["runtime"]["native_tools"], Json::array({"LibreOffice", "Poppler"}));
  EXPECT_EQ((*deck)["runtime"]["python_version"], "3.12");
  const std::string rule = (*deck)["runtime"]["selection_rule"];
  EXPECT_TRUE(rule.starts_with("Use Ostrel Desktop's bundled open-source Office runtime; do not use ")) << rule;
  EXPECT_TRUE(rule.ends_with(" or ad-hoc package installs.")) << rule;
}

TEST_F(OfficeRuntime, FailedProbesAndInterpretersThatCannotStartGiveTheirOfficeErrors) {
  home_.set_env("OSTREL_OFFICE_OSS_PYTHON", fake_.string());
  mode("fail");
  const Json missing = error_of(check());
  EXPECT_EQ(missing["error_code"], "OFFICE_OSS_DEPENDENCY_MISSING");
  // The 1300 bytes are cut to 1200 including the marker. The 5 characters of "\n...\n" leave 1195,
  // of which a third, 398, comes from the start and the other 797 from the end, where the cause of
  // a failure usually stands.
  EXPECT_EQ(missing["message"],
            "Managed Python is missing Office dependencies. stderr: " + std::string(398, 'e') + "\n...\n" +
                std::string(797, 'e'));
  EXPECT_EQ(missing["checked_path"], fake_.string());

  // A megabyte on standard error does not hold the child up.
  mode("flood");
  const Json flooded = error_of(check());
  EXPECT_EQ(flooded["error_code"], "OFFICE_OSS_DEPENDENCY_MISSING");
  // The fixed text in front is 55 characters long and the output is cut to 1200. Exit status 3
  // gives the same error code as the exit status 1 above.
  EXPECT_EQ(flooded["message"].get<std::string>().size(), 55u + 1200u);

  home_.set_env("OSTREL_OFFICE_OSS_PYTHON", (home_.path() / "no-such-python").string());
  const Json absent = error_of(check());
  EXPECT_EQ(absent["error_code"], "OFFICE_OSS_DEPENDENCY_MISSING");
  // An interpreter that cannot be started shares the error code of a failed import; the message
  // and the repair hint tell the two apart.
  EXPECT_EQ(absent["message"], "Failed to start Python Office runtime: No such file or directory");
  EXPECT_EQ(absent["repair_hint"],
            "Install or bundle Python for the OSS Office runtime, or set OSTREL_OFFICE_OSS_PYTHON.");
}

TEST_F(OfficeRuntime, AChildPastTheLimitIsKilledAndAStoppedRequestEndsItAtOnce) {
  home_.set_env("OSTREL_OFFICE_OSS_PYTHON", fake_.string());
  // The scale turns the limit of 180 seconds into 1.8, while the message still names the unscaled
  // figure.
  home_.set_env("OSTREL_TEST_TIME_SCALE", "0.01");
  mode("sleep");
  const Json timed_out = error_of(check());
  EXPECT_EQ(timed_out["error_code"], "OFFICE_RUNTIME_TIMEOUT");
  // With two streams to show, each gets 800 characters. Standard output keeps its first 800 of 900
  // and a "...", while standard error keeps both ends: 800 less the 5 of the marker is 795, split
  // into 265 and 530.
  EXPECT_EQ(timed_out["message"], "Office runtime exceeded 180 seconds. stdout: " + std::string(800, 'o') +
                                      "... stderr: " + std::string(265, 'e') + "\n...\n" + std::string(530, 'e'));
  const pid_t first = std::stoi(test::read_text(bin_ / "pid"));
  EXPECT_TRUE(test::group_ends(first)) << "the timed-out probe's group is still alive";

  // With the full limit back in force, the timeout cannot be what ends the second probe.
  home_.set_env("OSTREL_TEST_TIME_SCALE", "1");
  // The marker of the first run has to go, or the stop would be requested before the second probe
  // had started and written its own process id.
  fs::remove(bin_ / "started");
  std::stop_source stop;
  std::jthread stopper([&](std::stop_token done) {
    while (!done.stop_requested() && !fs::exists(bin_ / "started"))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop.request_stop();
  });
  auto stopped = check({}, std::nullopt, stop.get_token());
  // Ends the polling in case the probe returned without ever creating the marker; the thread is
  // joined when it goes out of scope.
  stopper.request_stop();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "E_REQUEST_CANCELLED");
  const pid_t second = std::stoi(test::read_text(bin_ / "pid"));
  EXPECT_TRUE(test::group_ends(second)) << "the stopped probe's group is still alive";
}

TEST(OfficeCommandText, OutputIsCutByCharactersAndStatusesAreWrittenAsTheCallersShow) {
  EXPECT_EQ(truncate_output(std::string(1201, 'a'), 1200), std::string(1200, 'a') + "...");
  EXPECT_EQ(truncate_output(std::string(1200, 'a'), 1200), std::string(1200, 'a'));
  // Each é takes two bytes in UTF-8, so a limit counted in bytes would keep one letter instead of
  // two.
  EXPECT_EQ(truncate_output("ééé", 2), "éé...");
  EXPECT_EQ(office_exit_status_text({.exit_code = 2}), "Some(2)");
  // A process ended by a signal has no exit code to show, hence "None".
  EXPECT_EQ(office_exit_status_text({.signal = 9}), "None");
}

TEST_F(OfficeRuntime, DebiansPythonWithTheSpreadsheetPackagesIsReadyForWorkbooks) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  home_.set_env("OSTREL_OFFICE_OSS_PYTHON", "/usr/bin/python3");
  auto result = check();
  // This runs the real imports of xlsxwriter and openpyxl, so Debian's Python must have both
  // installed; the skip above covers a missing interpreter only.
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["status"], "runtime_ready");
  EXPECT_EQ((*result)["skill"], "Spreadsheets");
}

}  // namespace
}  // namespace ostrel::tools
