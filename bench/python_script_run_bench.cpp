// One python run of a script that writes 50 MB to standard output, through the
// tool's runner (environment, both streams collected whole, decoding and the
// cut), beside the same script started directly with its output on /dev/null
// (the floor). Each iteration times both, in turn, so load shifts hit them
// alike; the counters are medians. Goal: ours at most 1.3 times the floor plus
// 50 ms (`budget_ms` is that bound).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/python/python_script_run.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const python = "/usr/bin/python3";

class ScriptFolder {
 public:
  ScriptFolder() {
    std::string pattern = (fs::temp_directory_path() / "ostrel-python-run-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    std::ofstream(script()) << "import sys\nchunk = b'row of generated output text\\n' * 35715\nfor _ in range(50):\n"
                               "    sys.stdout.buffer.write(chunk)\n";
  }
  ~ScriptFolder() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path script() const { return root_ / "flood.py"; }
  const fs::path& path() const { return root_; }

 private:
  fs::path root_;
};

// `python3 script > /dev/null`, without a shell.
bool run_to_dev_null(const fs::path& script) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string program = python;
  std::string script_text = script.string();
  char* argv[] = {program.data(), script_text.data(), nullptr};
  pid_t pid = 0;
  int spawned = ::posix_spawn(&pid, python, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void BM_Run50MegabytesOfStandardOutput(benchmark::State& state) {
  static const ScriptFolder folder;
  ostrel::tools::PythonScriptRunRequest request;
  request.probe = ostrel::tools::PythonProbe{python, "", fs::path(python)};
  request.script = folder.script();
  request.cwd = folder.path();
  request.timeout_secs = 120;
  std::vector<double> ours;
  std::vector<double> floor;
  for (auto _ : state) {
    auto start = Clock::now();
    auto output = ostrel::tools::execute_python_script_once(request);
    ours.push_back(millis(Clock::now() - start));
    if (!output || output->exit_code != 0 || output->stdout_text.size() != 8003) {
      state.SkipWithError(output ? "the script failed" : output.error().c_str());
      break;
    }
    start = Clock::now();
    if (!run_to_dev_null(folder.script())) {
      state.SkipWithError("the direct run failed");
      break;
    }
    floor.push_back(millis(Clock::now() - start));
  }
  state.counters["ours_ms"] = median(ours);
  state.counters["floor_ms"] = median(floor);
  state.counters["budget_ms"] = 1.3 * median(floor) + 50;
}
BENCHMARK(BM_Run50MegabytesOfStandardOutput)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
