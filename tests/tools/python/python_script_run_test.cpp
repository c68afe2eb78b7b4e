/*
 * Runs real Python processes through execute_python_script_once and checks what the child receives
 * and what comes back. A test writes a script into its temporary folder, wraps it with request,
 * changes what it needs, and runs it with run_ok or, where an error is expected, directly.
 * Environment changes go through TempHome before the run, because the child's environment is
 * derived from this process. The groups cover environment, captured output, endings by exit,
 * signal, time-out or cancellation, and the start-up module for Matplotlib. The last test calls
 * the bounded JSON reader without a process.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "infra/files/user_data_paths.hpp"
#include "support/json_literal.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"
#include "tools/python/python_script_run.hpp"
#include "tools/tool_results/printed_json.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using test::j;
using test::write_text;

// Debian's interpreter: the one the shared runtime is built on (a `python3`
// earlier on the developer's PATH may be another build).
const fs::path host_python = "/usr/bin/python3";

// Reads the state letter from /proc. The program's name stands in parentheses and may itself
// contain blanks or a ')', so the last ')' is the anchor: in "812 (python3) Z 1" it is at 12 and
// the state at 14, two further on.
bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  // No file means the process has ended and been collected.
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  // A zombie has ended; only its parent (init here) still has to collect it.
  return close != std::string::npos && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

// Killed processes take a moment to leave the process table; generous bound.
bool wait_until_gone(pid_t pid) {
  // 600 rounds of 50 ms make about 30 seconds before the process is reported as still there. A
  // line that cannot be read as expected counts as running, so it leads to another round.
  for (int i = 0; i < 600; ++i) {
    if (process_gone(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Gives 0 for a missing or empty file. Callers have to rule that out before waiting: there is no
// /proc/0, so process_gone would report a process 0 as gone and the test would pass without having
// checked anything.
pid_t read_pid(const fs::path& file) {
  std::ifstream in(file);
  long pid = 0;
  in >> pid;
  return static_cast<pid_t>(pid);
}

class PythonScriptRunTest : public ::testing::Test {
 protected:
  PythonScriptRunTest() {
    // Without the start-up module unless a test ships one.
    home_.set_env("OSTREL_SYSTEM_PYTHON_RUNTIME_ASSET_ROOT", (root_ / "no-assets").string());
  }
  ~PythonScriptRunTest() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // A name used again overwrites the earlier script, which the loops over cases rely on.
  fs::path script(const std::string& name, const std::string& body) {
    fs::path file = root_ / name;
    write_text(file, body);
    return file;
  }

  // The 60 seconds bound a run that hangs. The working folder is the test's own, so relative file
  // names in a script end up where the test looks for them.
  PythonScriptRunRequest request(const fs::path& file) {
    PythonScriptRunRequest run;
    run.probe = PythonProbe{host_python.string(), "3.11", host_python};
    run.script = file;
    run.cwd = root_;
    run.timeout_secs = 60;
    return run;
  }

  PythonScriptRunOutput run_ok(const PythonScriptRunRequest& run) {
    auto output = execute_python_script_once(run);
    // An expectation and not an assertion, because a function that returns a value cannot use the
    // latter. After a failure the caller goes on with an empty output and its own checks.
    EXPECT_TRUE(output.has_value()) << output.error();
    return output.value_or(PythonScriptRunOutput{});
  }

  test::TempHome home_;
  // Canonical because the child reports its working folder with symlinks resolved, and tests
  // compare that with paths built from here.
  fs::path root_ = fs::canonical(test::make_temp_dir("ostrel-python-run-"));
};

// ---------------------------------------------------------------------------
// The child's environment, seen by a script that prints it.

// An environment root with the host interpreter linked into `folder`.
fs::path make_interpreter(const fs::path& root, const std::string& folder, const std::string& name, bool venv_config) {
  fs::create_directories(root / folder);
  // A link, so that the environment's folder and the real interpreter's folder differ. The tests
  // expect PATH and VIRTUAL_ENV to follow the link's place, not its target.
  fs::create_symlink(host_python, root / folder / name);
  // Python looks for pyvenv.cfg beside the executable or one folder above, which is here. The
  // second setting keeps the system's packages importable from the environment.
  if (venv_config) write_text(root / "pyvenv.cfg", "home = /usr/bin\ninclude-system-site-packages = true\n");
  return root / folder / name;
}

struct EnvironmentCase {
  std::string name;
  // Set in this process before the run, to show what the child inherits, what is replaced and what
  // is removed.
  std::map<std::string, std::string> parent;
  // Given the test's folder, adjusts the run.
  std::function<void(const fs::path&, PythonScriptRunRequest&)> prepare;
  // Variable -> value ("{root}" stands for the test's folder, "{runtime}" for
  // the user's runtime folder); none: absent.
  std::map<std::string, std::optional<std::string>> expected;
};

// The lengths 6 and 9 are those of the two placeholders. The runtime folder is looked up at the
// call, so this has to run while the case's own TempHome is in force.
std::string with_root(std::string text, const fs::path& root) {
  for (auto at = text.find("{root}"); at != std::string::npos; at = text.find("{root}")) {
    text.replace(at, 6, root.string());
  }
  for (auto at = text.find("{runtime}"); at != std::string::npos; at = text.find("{runtime}")) {
    text.replace(at, 9, infra::runtime_root_dir().value().string());
  }
  return text;
}

TEST_F(PythonScriptRunTest, TheChildEnvironmentFollowsTheInterpreterAndTheRun) {
  // Holds a duplicate and an empty entry. When an interpreter folder is put in front, the list is
  // tidied as well, to "<folder>:/usr/bin:/bin:/sbin"; when nothing is put in front, it passes
  // unchanged.
  const std::string parent_path = "/usr/bin:/bin:/usr/bin::/sbin";
  const std::vector<EnvironmentCase> cases = {
      {"venv interpreter through a symlink",
       {{"PATH", parent_path}, {"PYTHONPATH", "/elsewhere"}, {"VIRTUAL_ENV", "/old/env"}, {"CONDA_PREFIX", "/conda"},
        {"PYTHONHOME", "/home/py"}},
       [](const fs::path& root, PythonScriptRunRequest& run) {
         // The old environment's variables are all set in the parent. VIRTUAL_ENV must be changed
         // to the new root, and the Conda and Python path variables must go, or the child could
         // load modules from another installation.
         auto python = make_interpreter(root / "env", "bin", "python3", true);
         run.probe = PythonProbe{python.string(), "3.11", python};
       },
       {{"PATH", "{root}/env/bin:/usr/bin:/bin:/sbin"},
        {"VIRTUAL_ENV", "{root}/env"},
        {"PYTHONPATH", std::nullopt},
        {"CONDA_PREFIX", std::nullopt},
        {"PYTHONHOME", std::nullopt},
        {"PYTHONUTF8", "1"},
        {"PYTHONIOENCODING", "utf-8"}}},
      {"Scripts folder with pyvenv.cfg",
       {{"PATH", parent_path}},
       [](const fs::path& root, PythonScriptRunRequest& run) {
         auto python = make_interpreter(root / "win", "Scripts", "python", true);
         // The probe has no resolved path here, so the folder has to come from the command, which
         // is absolute.
         run.probe = PythonProbe{python.string(), "3.11", std::nullopt};
       },
       {{"PATH", "{root}/win/Scripts:/usr/bin:/bin:/sbin"}, {"VIRTUAL_ENV", "{root}/win"}}},
      {"Scripts folder without pyvenv.cfg",
       {{"PATH", parent_path}, {"VIRTUAL_ENV", "/old/env"}},
       [](const fs::path& root, PythonScriptRunRequest& run) {
         // Without pyvenv.cfg the folder still goes on PATH, but it is not a virtual environment:
         // the inherited VIRTUAL_ENV is removed and not replaced.
         auto python = make_interpreter(root / "bare", "Scripts", "python", false);
         run.probe = PythonProbe{python.string(), "3.11", python};
       },
       {{"PATH", "{root}/bare/Scripts:/usr/bin:/bin:/sbin"}, {"VIRTUAL_ENV", std::nullopt}}},
      {"relative command without a path",
       {{"PATH", parent_path}, {"VIRTUAL_ENV", "/old/env"}},
       [](const fs::path&, PythonScriptRunRequest& run) { run.probe = PythonProbe{"python3", "3.11", std::nullopt}; },
       {{"PATH", parent_path}, {"VIRTUAL_ENV", std::nullopt}}},
      {"no output folder removes a stale one",
       {{"OSTREL_PYTHON_OUTPUT_DIR", "/stale/out"}},
       [](const fs::path&, PythonScriptRunRequest&) {},
       {{"OSTREL_PYTHON_OUTPUT_DIR", std::nullopt}, {"OSTREL_PYTHON_OUTPUT_BINDINGS_JSON", std::nullopt}}},
      {"output folder and a declared output",
       {{"OSTREL_PYTHON_OUTPUT_DIR", "/stale/out"}},
       [](const fs::path& root, PythonScriptRunRequest& run) {
         run.output_dir = root / "out";
         // A declared output reaches the script twice: in the JSON map under its own name, and in
         // a variable whose ending is that name in capitals, so "chart" gives
         // OSTREL_PYTHON_OUTPUT_CHART.
         run.bindings = {PythonRunOutputBinding{"chart", root / "out" / "chart.png", root / "out"}};
       },
       {{"OSTREL_PYTHON_OUTPUT_DIR", "{root}/out"},
        {"OSTREL_PYTHON_OUTPUT_BINDINGS_JSON", R"({"chart":"{root}/out/chart.png"})"},
        {"OSTREL_PYTHON_OUTPUT_CHART", "{root}/out/chart.png"}}},
      {"extra variables, but never over the encoding",
       {},
       [](const fs::path&, PythonScriptRunRequest& run) {
         // The encoding variables win over the caller's, since the captured streams are decoded as
         // UTF-8; the other extra variable passes.
         run.extra_env = std::map<std::string, std::string>{{"PYTHONUTF8", "0"}, {"OSTREL_SKILL_NAME", "demo"}};
       },
       {{"PYTHONUTF8", "1"}, {"OSTREL_SKILL_NAME", "demo"}}},
      {"the application's credentials stay behind, the user's variables pass",
       {{"LLM_API_KEY", "sk-application"}, {"OPENAI_API_KEY", "sk-openai"}, {"MY_SERVICE_TOKEN", "user-token"}},
       [](const fs::path&, PythonScriptRunRequest&) {},
       {{"LLM_API_KEY", std::nullopt}, {"OPENAI_API_KEY", std::nullopt}, {"MY_SERVICE_TOKEN", "user-token"}}},
      {"start-up module present",
       {},
       [](const fs::path& root, PythonScriptRunRequest&) {
         // An empty module is enough, as the case checks the variables alone. PYTHONPATH names the
         // copy in the user's runtime folder, not this asset folder.
         write_text(root / "assets" / "matplotlib-cjk" / "sitecustomize.py", "");
       },
       {{"PYTHONPATH", "{runtime}/bin/matplotlib-cjk"}, {"OSTREL_MATPLOTLIB_CJK", "1"}}},
      {"start-up module absent",
       {{"PYTHONPATH", "/elsewhere"}},
       [](const fs::path&, PythonScriptRunRequest&) {},
       {{"PYTHONPATH", std::nullopt}, {"OSTREL_MATPLOTLIB_CJK", std::nullopt}}},
  };
  const fs::path printer = script("env.py", "import json, os\nprint(json.dumps(dict(os.environ)))\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempHome home;
    const fs::path root = fs::canonical(test::make_temp_dir("ostrel-python-env-"));
    // The folder is named for each case but exists just in the one that writes the module into it,
    // so the others run without a start-up module.
    home.set_env("OSTREL_SYSTEM_PYTHON_RUNTIME_ASSET_ROOT", (root / "assets").string());
    for (const auto& [name, value] : c.parent) home.set_env(name, value);
    auto run = request(printer);
    // After request, whose probe most of the preparations replace, and before the run.
    c.prepare(root, run);
    auto output = run_ok(run);
    ASSERT_EQ(output.exit_code, 0) << output.stderr_full;
    ASSERT_TRUE(output.stdout_json && output.stdout_json->is_object()) << output.stdout_text;
    const Json& env = *output.stdout_json;
    for (const auto& [name, value] : c.expected) {
      if (value) {
        EXPECT_EQ(env.value(name, std::string("<absent>")), with_root(*value, root)) << name;
      } else {
        EXPECT_FALSE(env.contains(name)) << name << " = " << env.value(name, std::string());
      }
    }
    auto cache = infra::runtime_cache_dir();
    ASSERT_TRUE(cache.has_value());
    // Checked for each case, since Matplotlib's settings folder does not depend on the
    // interpreter. The run also has to create it.
    EXPECT_EQ(env.value("MPLCONFIGDIR", std::string()), (*cache / "matplotlib").string());
    EXPECT_TRUE(fs::is_directory(*cache / "matplotlib"));
    std::error_code ec;
    fs::remove_all(root, ec);
  }
}

TEST_F(PythonScriptRunTest, ArgumentsAndWorkingFolderReachTheScriptWithoutAShell) {
  fs::create_directories(root_ / "work");
  auto run = request(script("argv.py", "import json, os, sys\nprint(json.dumps([sys.argv, os.getcwd()]))\n"));
  run.cwd = root_ / "work";
  // A shell would split the first, expand the second, run the third and could drop the empty one.
  // As plain arguments they arrive unchanged and in number.
  run.args = {"two words", "$HOME", "; rm -rf x", ""};
  auto output = run_ok(run);
  ASSERT_TRUE(output.stdout_json);
  EXPECT_EQ(*output.stdout_json,
            Json::array({Json::array({(root_ / "argv.py").string(), "two words", "$HOME", "; rm -rf x", ""}),
                         (root_ / "work").string()}));
}

// ---------------------------------------------------------------------------
// Captured output.

struct OutputCase {
  std::string name;
  std::string body;
  std::string stdout_text;
  std::optional<Json> stdout_json;
  std::string stderr_text;
};

TEST_F(PythonScriptRunTest, BothStreamsAreDecodedCutAndReadAsJson) {
  // With its two quotes the printed string has 20000 characters. The text is cut to the quote and
  // 7999 letters, yet the JSON value is complete, so it must be read from the whole output and not
  // from the cut text.
  const std::string long_json_text = std::string(19998, 'x');
  // The text limit is 8000 characters, not bytes: 8001 letters of two bytes are cut after 8000
  // letters, and exactly 8000 characters get no dots. Blanks around a JSON value, Unicode ones
  // included, do not keep it from being read and stay in the text. A log line before the value
  // does, and each invalid byte becomes one U+FFFD.
  const std::vector<OutputCase> cases = {
      {"20000 characters, one JSON string", "import json\nprint(json.dumps('x' * 19998), end='')\n",
       "\"" + std::string(7999, 'x') + "...", Json(long_json_text), ""},
      {"8000 characters exactly", "import sys\nsys.stdout.write('b' * 8000)\n", std::string(8000, 'b'),
       std::nullopt, ""},
      {"8000 characters of two bytes", "import sys\nsys.stdout.write('\u00e9' * 8001)\n",
       std::string([] {
         std::string s;
         for (int i = 0; i < 8000; ++i) s += "\u00e9";
         return s + "...";
       }()),
       std::nullopt, ""},
      {"40000 characters of two bytes", "import sys\nsys.stdout.write('\u00e9' * 40000)\n",
       std::string([] {
         std::string s;
         for (int i = 0; i < 8000; ++i) s += "\u00e9";
         return s + "...";
       }()),
       std::nullopt, ""},
      {"long log text", "import sys\nsys.stdout.write('log ' + 'x' * 40000)\n", "log " + std::string(7996, 'x') + "...",
       std::nullopt, ""},
      {"object after Unicode whitespace", "import sys\nsys.stdout.write('\u3000\u00a0 {\"a\": 1}')\n",
       "\u3000\u00a0 {\"a\": 1}", j(R"({"a": 1})"), ""},
      {"object padded with blank lines", "print('\\n\\n  {\"a\": [1, 2]}  \\n\\n')\n", "\n\n  {\"a\": [1, 2]}  \n\n\n",
       j(R"({"a": [1, 2]})"), ""},
      {"null", "print('null')\n", "null\n", Json(nullptr), ""},
      {"log lines, then JSON", "print('step 1')\nprint('{\"a\": 1}')\n", "step 1\n{\"a\": 1}\n", std::nullopt, ""},
      {"nothing", "pass\n", "", std::nullopt, ""},
      {"invalid UTF-8 on standard error", "import sys\nsys.stderr.buffer.write(b'bad \\xff\\xfe end')\n", "",
       std::nullopt, "bad \uFFFD\uFFFD end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto output = run_ok(request(script("out.py", c.body)));
    EXPECT_EQ(output.exit_code, 0) << output.stderr_full;
    EXPECT_EQ(output.stdout_text, c.stdout_text);
    // Compares optionals, so a printed null, which is a value, differs from output that is no
    // JSON.
    EXPECT_EQ(output.stdout_json, c.stdout_json);
    EXPECT_EQ(output.stderr_text, c.stderr_text);
    // Short standard error is the same in both members; the next test shows where they part.
    EXPECT_EQ(output.stderr_full, c.stderr_text);
  }
}

TEST_F(PythonScriptRunTest, LongStandardErrorIsCutButKeptWholeForTheRepair) {
  auto output = run_ok(request(script(
      "err.py", "import sys\nsys.stderr.write('e' * 9000 + '\\nModuleNotFoundError: No module named \\'yaml\\'\\n')\n"
                "sys.exit(1)\n")));
  EXPECT_EQ(output.exit_code, 1);
  const std::string last_line = "\nModuleNotFoundError: No module named 'yaml'\n";
  // The cut text has 8000 characters: 5 for the separator, 2665 for the start and 5330 for the
  // end. The last line with its two newlines takes 45, which leaves 5285 letters before it.
  // Keeping more of the end saves the exception's line, which Python prints last.
  EXPECT_EQ(output.stderr_text, std::string(2665, 'e') + "\n...\n" + std::string(5330 - last_line.size(), 'e') + last_line);
  // The uncut text has to survive beside the cut one, because the repair reads the missing
  // module's name from it.
  EXPECT_TRUE(output.stderr_full.starts_with(std::string(9000, 'e') + "\nModuleNotFound"));
  EXPECT_TRUE(output.stderr_full.ends_with("No module named 'yaml'\n"));
}

TEST_F(PythonScriptRunTest, ExitStatusIsReportedAndASignalGivesMinusOne) {
  // SystemExit with a text makes Python print that text and exit with 1. Both signals give -1, so
  // the exit code tells that a signal ended the script but not which one.
  const std::vector<std::pair<std::string, int>> cases = {
      {"import sys\nsys.exit(3)\n", 3},
      {"raise SystemExit('failed')\n", 1},
      {"import os, signal\nos.kill(os.getpid(), signal.SIGKILL)\n", -1},
      {"import os, signal\nos.kill(os.getpid(), signal.SIGTERM)\n", -1},
  };
  for (const auto& [body, code] : cases) {
    SCOPED_TRACE(body);
    EXPECT_EQ(run_ok(request(script("exit.py", body))).exit_code, code);
  }
}

TEST_F(PythonScriptRunTest, HugeStandardOutputIsReadWithBoundedMemory) {
  // 160 MiB through the pipe, once as text and once looking like a JSON array
  // (kept up to the cap, then dropped); neither is held whole.
  const std::vector<std::pair<std::string, char>> cases = {{"'z'", 'z'}, {"'['", '['}};
  for (const auto& [first, expected_first] : cases) {
    SCOPED_TRACE(first);
    // The flush is needed because the rest goes straight to the byte buffer below the text layer;
    // without it the first character could come out last. Each chunk is 2 bytes times 2^19, so 160
    // of them make 160 MiB.
    auto run = request(script("flood.py", "import sys\nsys.stdout.write(" + first +
                                              ")\nsys.stdout.flush()\nchunk = b'1,' * (1 << 19)\n"
                                              "for _ in range(160):\n    sys.stdout.buffer.write(chunk)\n"
                                              "sys.stderr.write('done')\n"));
    // The peak never falls, so the difference counts growth beyond what earlier tests and the
    // first case already reached.
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    auto output = run_ok(run);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(output.exit_code, 0);
    std::string expected(1, expected_first);
    // The flood repeats "1," after the first character, so odd positions hold '1' and even ones
    // ','. With the first character that makes the 8000 that are shown.
    for (std::size_t i = 1; i < 8000; ++i) expected += i % 2 ? '1' : ',';
    EXPECT_EQ(output.stdout_text, expected + "...");
    EXPECT_FALSE(output.stdout_json);
    // Only what looked like JSON is said to be too large for it.
    EXPECT_EQ(output.stdout_warning.has_value(), expected_first == '[');
    if (output.stdout_warning) {
      EXPECT_TRUE(output.stdout_warning->starts_with("Standard output (160.0 MiB) was not read as JSON"))
          << *output.stdout_warning;
    }
    EXPECT_EQ(output.stderr_full, "done");
    // ru_maxrss is the peak in KiB. Holding the whole stream would add 160 MiB
    // and more; a JSON-looking stream is kept up to 16 MiB, which may reach
    // 32 MiB of string capacity while it grows.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 48L * 1024);
  }
}

TEST_F(PythonScriptRunTest, AJsonValuePastTheReadersBoundsIsKeptAsTextAndSaidSo) {
  struct Case {
    std::string name;
    std::string printed;  // a Python expression
    std::string text_start;
    std::string warning;
  };
  const std::string kept = "; it is kept as text, of which the result shows the first 8000 characters. Write large "
                           "results to a file and print a short summary.";
  // The sizes in the warnings follow from the expressions: 400,000 brackets are 390.6 KiB, and
  // 50,000 times 5 bytes, plus 2, plus 50,000 are 300,002 bytes or 293.0 KiB. The first case fails
  // on the memory its value would take and the other two on depth, so each limit is reported in
  // its own words.
  const std::vector<Case> cases = {
      // Short enough to be kept whole, too many to parse.
      {"8 MiB of small numbers", "'[' + '0,' * (4 << 20) + '0]'", "[0,0,0,",
       "Standard output (8.0 MiB) was not read as JSON: its value would take more than the 16 MiB the core holds "
       "of one" + kept},
      {"arrays 200,000 deep", "'[' * 200000 + ']' * 200000", "[[[[",
       "Standard output (390.6 KiB) was not read as JSON: it is nested deeper than 448 levels" + kept},
      {"objects 50,000 deep", "'{\"a\":' * 50000 + '{}' + '}' * 50000", "{\"a\":{\"a\":",
       "Standard output (293.0 KiB) was not read as JSON: it is nested deeper than 448 levels" + kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto output = run_ok(request(script("printed.py", "import sys\nsys.stdout.write(" + c.printed + ")\n")));
    EXPECT_EQ(output.exit_code, 0);
    EXPECT_FALSE(output.stdout_json);
    EXPECT_TRUE(output.stdout_text.starts_with(c.text_start)) << output.stdout_text.substr(0, 40);
    EXPECT_TRUE(output.stdout_text.ends_with("...")) << "cut to what the result shows";
    // An assertion, because the next line reads the warning's value.
    ASSERT_TRUE(output.stdout_warning);
    EXPECT_EQ(*output.stdout_warning, c.warning);
  }
}

// A descendant in a session of its own that holds standard output neither
// holds the run up nor outlives it.
TEST_F(PythonScriptRunTest, ADescendantHoldingStandardOutputEndsWithTheRun) {
  // The grandchild inherits standard output, so the pipe stays open after the script has exited.
  // It sleeps for 300 seconds, longer than the 60 of the run, so a runner that waited for the end
  // of the output would time out and run_ok would fail. In its own session, it is also out of
  // reach of a signal to the script's process group.
  auto output = run_ok(request(script(
      "daemon.py", "import subprocess, sys\n"
                   "p = subprocess.Popen([sys.executable, '-c', 'import time; time.sleep(300)'], start_new_session=True)\n"
                   "print(p.pid, flush=True)\n")));
  EXPECT_EQ(output.exit_code, 0);
  pid_t descendant = static_cast<pid_t>(std::stol(output.stdout_text));
  ASSERT_GT(descendant, 0);
  EXPECT_TRUE(wait_until_gone(descendant));
}

TEST_F(PythonScriptRunTest, TheTimeOutKillsTheScriptAndItsChildren) {
  // The ids are written to a temporary name and then renamed, so pids.txt is complete as soon as
  // it exists.
  auto run = request(script("slow.py", "import os, subprocess, sys, time\n"
                                       "child = subprocess.Popen([sys.executable, '-c', 'import time; time.sleep(300)'])\n"
                                       "open('pids.txt.tmp', 'w').write(f'{os.getpid()} {child.pid}')\n"
                                       "os.rename('pids.txt.tmp', 'pids.txt')\n"
                                       "time.sleep(300)\n"));
  // Short to keep the test quick, but the script has to start its child and write both ids within
  // it.
  run.timeout_secs = 1;
  auto output = execute_python_script_once(run);
  ASSERT_FALSE(output.has_value());
  // A time-out is an error and not an output with exit code -1, so a caller can tell it from a
  // script that was killed by a signal.
  EXPECT_EQ(output.error(), "PYTHON_TIMEOUT: script exceeded 1 seconds");
  std::ifstream pids(root_ / "pids.txt");
  long script_pid = 0;
  long child_pid = 0;
  pids >> script_pid >> child_pid;
  // Zero would mean that the script never wrote its ids, and the waits below would then prove
  // nothing.
  ASSERT_GT(script_pid, 0);
  ASSERT_GT(child_pid, 0);
  EXPECT_TRUE(wait_until_gone(static_cast<pid_t>(script_pid)));
  EXPECT_TRUE(wait_until_gone(static_cast<pid_t>(child_pid)));
}

TEST_F(PythonScriptRunTest, ACancelledRequestKillsTheScript) {
  auto run = request(script("sleep.py", "import os, time\n"
                                        "open('pid.txt.tmp', 'w').write(str(os.getpid()))\n"
                                        "os.rename('pid.txt.tmp', 'pid.txt')\n"
                                        "time.sleep(300)\n"));
  std::stop_source stop;
  // Cancels once the script has written its id, so the stop meets a running process. After 1200
  // rounds of 25 ms, about 30 seconds, it cancels anyway; that is below the run's limit of 60, so
  // a slow start does not turn into a time-out.
  std::jthread canceller([&] {
    for (int i = 0; i < 1200 && !fs::exists(root_ / "pid.txt"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    stop.request_stop();
  });
  auto output = execute_python_script_once(run, stop.get_token());
  canceller.join();
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error(), "Failed to execute python script: the request was cancelled");
  pid_t pid = read_pid(root_ / "pid.txt");
  // Fails if the cancellation came before the script had started, since no id was written then.
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(wait_until_gone(pid));
}

TEST_F(PythonScriptRunTest, AnInterpreterOrFolderThatCannotStartIsAnError) {
  const fs::path file = script("ok.py", "print(1)\n");
  struct Case {
    std::string name;
    std::function<void(PythonScriptRunRequest&)> change;
    std::string error_start;
  };
  // A failed start has no exit status, so it must come back as an error. A command given as a path
  // and a bare name looked up on PATH give the same words.
  const std::vector<Case> cases = {
      {"missing interpreter",
       [&](PythonScriptRunRequest& run) { run.probe = PythonProbe{(root_ / "none" / "python3").string(), "", {}}; },
       "Failed to execute python script: program not found"},
      {"interpreter name not on PATH", [](PythonScriptRunRequest& run) { run.probe = PythonProbe{"python-none", "", {}}; },
       "Failed to execute python script: program not found"},
      {"missing working folder", [&](PythonScriptRunRequest& run) { run.cwd = root_ / "gone"; },
       "Failed to execute python script: working folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = request(file);
    c.change(run);
    auto output = execute_python_script_once(run);
    ASSERT_FALSE(output.has_value());
    EXPECT_TRUE(output.error().starts_with(c.error_start)) << output.error();
  }
}

// ---------------------------------------------------------------------------
// The shipped start-up module with Debian's Matplotlib.

 fs::path source_cjk_module() {
  return test::source_dir() / "resources" / "runtime-bootstrap" / "python" / "matplotlib-cjk" / "sitecustomize.py";
}

TEST_F(PythonScriptRunTest, TheStartUpModuleConfiguresMatplotlibOnItsFirstImport) {
  home_.set_env("OSTREL_SYSTEM_PYTHON_RUNTIME_ASSET_ROOT", (root_ / "assets").string());
  fs::create_directories(root_ / "assets" / "matplotlib-cjk");
  // The shipped module itself is under test here, so a change to it can fail these checks.
  fs::copy_file(source_cjk_module(), root_ / "assets" / "matplotlib-cjk" / "sitecustomize.py");
  const fs::path python = make_interpreter(root_ / "host", "bin", "python3", false);
  // fontconfig as a program on PATH, with and without a Noto CJK family.
  const auto fake_fc_list = [&](const std::string& folder, const std::string& families) {
    // The doubled backslashes of the cases reach the shell script as \n, which printf turns into
    // line ends.
    write_text(root_ / folder / "fc-list", "#!/bin/sh\nprintf '" + families + "'\n");
    // Without the execute permission the program would be passed over on PATH.
    fs::permissions(root_ / folder / "fc-list", fs::perms::owner_all);
    return (root_ / folder).string() + ":/usr/bin:/bin";
  };
  // loaded_early is taken before the import, to show that the start-up module does not load
  // Matplotlib for scripts that never use it. The Agg backend draws without a display.
  const fs::path chart = script("chart.py",
                                "import json, os, sys\n"
                                "loaded_early = 'matplotlib' in sys.modules\n"
                                "import matplotlib\n"
                                "matplotlib.use('Agg')\n"
                                "import matplotlib.pyplot as plt\n"
                                "fig, ax = plt.subplots()\n"
                                "ax.set_title('\u58f2\u4e0a\u30b0\u30e9\u30d5')\n"
                                "ax.plot([1, -2, 3])\n"
                                "out = os.path.join(os.environ['OSTREL_PYTHON_OUTPUT_DIR'], 'chart.png')\n"
                                "fig.savefig(out)\n"
                                "print(json.dumps({'loaded_early': loaded_early, 'png': out,\n"
                                "  'sans': matplotlib.rcParams['font.sans-serif'][:2],\n"
                                "  'unicode_minus': matplotlib.rcParams['axes.unicode_minus']}))\n");
  struct Case {
    std::string name;
    std::string path;
    Json sans;
    bool unicode_minus;
  };
  // From a line "family,other name" the part before the comma is used, so Noto Sans CJK JP moves
  // to the front and DejaVu Sans follows. The minus sign is then switched to the plain ASCII one.
  // Without a CJK family, Matplotlib's own first two fonts and its setting remain.
  const std::vector<Case> cases = {
      {"fonts known", fake_fc_list("cjk", "Noto Sans CJK JP,Noto Sans CJK JP Regular\\nDejaVu Sans\\n"),
       Json::array({"Noto Sans CJK JP", "DejaVu Sans"}), false},
      {"no CJK fonts", fake_fc_list("latin", "DejaVu Sans\\n"), Json::array({"DejaVu Sans", "Bitstream Vera Sans"}),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home_.set_env("PATH", c.path);
    // Removes the first case's chart, which could otherwise stand in for one that the second case
    // failed to write.
    fs::remove_all(root_ / "out");
    fs::create_directories(root_ / "out");
    auto run = request(chart);
    // Not Debian's /usr/bin, which would come first on PATH with its fc-list.
    run.probe = PythonProbe{python.string(), "3.11", python};
    run.output_dir = root_ / "out";
    auto output = run_ok(run);
    ASSERT_EQ(output.exit_code, 0) << output.stderr_full;
    ASSERT_TRUE(output.stdout_json) << output.stdout_text;
    EXPECT_EQ(output.stdout_json->at("loaded_early"), false);
    EXPECT_EQ(output.stdout_json->at("sans"), c.sans);
    EXPECT_EQ(output.stdout_json->at("unicode_minus"), c.unicode_minus);
    std::ifstream png(root_ / "out" / "chart.png", std::ios::binary);
    // Filled with zeros, so a missing or short file fails the comparison with the 8 bytes that
    // open a PNG.
    std::string magic(8, '\0');
    png.read(magic.data(), 8);
    EXPECT_EQ(magic, "\x89PNG\r\n\x1a\n");
  }
}

TEST_F(PythonScriptRunTest, TheStartUpModuleStillRunsTheSitecustomizeItHides) {
  const fs::path probe_script =
      script("which.py", "import sys\nm = sys.modules.get('sitecustomize')\nprint(getattr(m, '__file__', ''), end='')\n");
  // Has to run before the asset folder is set below: it finds the sitecustomize that the
  // interpreter loads by itself, the one the start-up module will hide.
  auto own = run_ok(request(probe_script));
  if (test::read_text(own.stdout_text).find("apport_python_hook") == std::string::npos) {
    GTEST_SKIP() << "this interpreter has no crash-report sitecustomize of its own";
  }

  home_.set_env("OSTREL_SYSTEM_PYTHON_RUNTIME_ASSET_ROOT", (root_ / "assets").string());
  fs::create_directories(root_ / "assets" / "matplotlib-cjk");
  fs::copy_file(source_cjk_module(), root_ / "assets" / "matplotlib-cjk" / "sitecustomize.py");
  auto ours = run_ok(request(probe_script));
  // Python imports the first sitecustomize it finds and no other, so this path proves that the
  // interpreter's own module is now hidden and has to be run by ours.
  EXPECT_EQ(ours.stdout_text, (*infra::runtime_bin_dir() / "matplotlib-cjk" / "sitecustomize.py").string());

  // Debian's own module installs a crash-report hook when one is importable;
  // an environment that provides a stand-in shows whether it ran.
  auto python = make_interpreter(root_ / "env", "bin", "python3", true);
  // Site packages lie in a folder named after the interpreter's version, such as python3.11, so
  // the name is asked from the interpreter itself.
  auto version = run_ok(request(script("v.py", "import sys\nprint(f'python{sys.version_info[0]}.{sys.version_info[1]}', end='')\n")));
  write_text(root_ / "env" / "lib" / version.stdout_text / "site-packages" / "apport_python_hook.py",
             "import os\ndef install():\n    os.environ['SHADOWED_SITECUSTOMIZE_RAN'] = '1'\n");
  auto run = request(script("check.py", "import os\nprint(os.environ.get('SHADOWED_SITECUSTOMIZE_RAN'), end='')\n"));
  run.probe = PythonProbe{python.string(), "", python};
  auto output = run_ok(run);
  ASSERT_EQ(output.exit_code, 0) << output.stderr_full;
  EXPECT_EQ(output.stdout_text, "1");
}

// The module runs from the user's own copy in the runtime folder, which
// follows the shipped text (a new version's module replaces it): the shipped
// folder, an installation's, gets no bytecode and no other file.
TEST_F(PythonScriptRunTest, TheStartUpModuleRunsFromTheUsersCopyWhichFollowsTheShippedOne) {
  const fs::path shipped = root_ / "assets" / "matplotlib-cjk";
  home_.set_env("OSTREL_SYSTEM_PYTHON_RUNTIME_ASSET_ROOT", (root_ / "assets").string());
  const fs::path copy = *infra::runtime_bin_dir() / "matplotlib-cjk" / "sitecustomize.py";
  const fs::path probe = script("version.py", "import sys\nprint(sys.modules['sitecustomize'].VERSION, end='')\n");
  // The second round writes a new text over the shipped module, and the existing copy has to
  // follow. The texts differ in length, so bytecode cached for the first, which Python checks by
  // modification time and size, cannot pass for the second.
  for (const std::string version : {"1", "22"}) {
    SCOPED_TRACE(version);
    write_text(shipped / "sitecustomize.py", "VERSION = '" + version + "'\n");
    EXPECT_EQ(run_ok(request(probe)).stdout_text, version);
    EXPECT_EQ(test::read_text(copy), "VERSION = '" + version + "'\n");
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(shipped)) entries.push_back(entry.path().filename().string());
    // A __pycache__ folder beside the module would show here, as Python writes it next to the
    // source it imports.
    EXPECT_EQ(entries, std::vector<std::string>{"sitecustomize.py"});
  }
}

// ---------------------------------------------------------------------------

TEST(ParseJsonValueWithin, ExactlyOneValueOfAnyTypeOnceTrimmed) {
  // An empty text or one of blanks has no value, while "null" has one, which is why the expected
  // side is an optional. Two values in a row are refused even if each is valid, so "1 2" does not
  // give 1.
  const std::vector<std::pair<std::string, std::optional<Json>>> cases = {
      {"", std::nullopt},
      {" \n\t ", std::nullopt},
      {"{\"a\": 1}", j(R"({"a": 1})")},
      {"\u00a0\u3000[1, \"x\"]\n", j(R"([1, "x"])")},
      {"\"text\"", Json("text")},
      {"-2.5", Json(-2.5)},
      {"true", Json(true)},
      {"null", Json(nullptr)},
      {"{} {}", std::nullopt},
      {"{\"a\": 1} trailing", std::nullopt},
      {"1 2", std::nullopt},
      {"{\"a\": ", std::nullopt},
      {"log line", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    const infra::BoundedJsonParse parsed = parse_json_value_within(text);
    EXPECT_EQ(parsed.value, expected);
    // Broken text and oversized text both lack a value; this flag alone tells them apart, and a
    // warning about size would be wrong for a log line.
    EXPECT_FALSE(parsed.too_large);
  }
  // A million small numbers take far more than their 2 MiB of text.
  std::string numbers = "[0";
  for (int i = 0; i < 1'000'000; ++i) numbers += ",0";
  const infra::BoundedJsonParse parsed = parse_json_value_within(numbers + "]");
  EXPECT_FALSE(parsed.value);
  EXPECT_TRUE(parsed.too_large);
}

}  // namespace
}  // namespace ostrel::tools
