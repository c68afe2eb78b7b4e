// The script inspection of a 64 KiB Python file of 2,000 lines with imports,
// file opens, URLs and assignments, beside its floor in the same run: reading
// the same file, splitting it into lines and lower-casing each line once.
// Each iteration times both, in turn, so load shifts hit them alike; the
// counters are medians over the iterations. Goal: ours under 5 ms and at most
// 10 times the floor (`ratio`).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "infra/files/atomic_file.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/text_lines.hpp"
#include "tools/local_action_review/script_inspection.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int script_lines = 2000;

std::string script_text() {
  const std::vector<std::string> forms{
      "import os, sys, json",
      "from urllib.request import x",
      "d{} = open(p{}, 'rb').read()",
      "o{} = open('o{}.txt', 'w')",
      "u{} = 'https://ex.com/{}'",
      "n{} = n{} + 1",
      "api_key = os.environ['K{}']",
      "print(v{}, len(items))",
  };
  // Lines of 32 bytes: 64,000 in all, under the scan limit.
  std::string text;
  for (int i = 0; i < script_lines; ++i) {
    std::string line = forms[static_cast<std::size_t>(i) % forms.size()];
    for (auto at = line.find("{}"); at != std::string::npos; at = line.find("{}", at))
      line.replace(at, 2, std::to_string(i));
    line.resize(std::max<std::size_t>(line.size(), 31), ' ');
    text += line + "\n";
  }
  if (text.size() > ostrel::tools::script_review_scan_limit) throw std::runtime_error("script too long");
  return text;
}

// The script in a temporary folder, removed at the end.
class ScriptFile {
 public:
  ScriptFile() {
    std::string pattern = (fs::temp_directory_path() / "ostrel-inspection-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    if (!ostrel::infra::write_file_atomic(path(), script_text())) throw std::runtime_error("write failed");
  }
  ~ScriptFile() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  fs::path path() const { return folder_ / "job.py"; }

 private:
  fs::path folder_;
};

fs::path script_path() {
  static const ScriptFile file;
  return file.path();
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void BM_InspectPythonScript64KiB(benchmark::State& state) {
  const fs::path path = script_path();
  std::vector<double> ours;
  std::vector<double> floor;
  for (auto _ : state) {
    auto start = Clock::now();
    auto report = ostrel::tools::inspect_script_for_review(path);
    ours.push_back(micros(Clock::now() - start));
    if (!report || !*report || (**report)["risk_markers"].empty()) state.SkipWithError("no report");
    benchmark::DoNotOptimize(report);

    start = Clock::now();
    auto bytes = ostrel::infra::read_file_bytes(path);
    if (!bytes) state.SkipWithError("read failed");
    std::size_t lowered = 0;
    for (auto line : ostrel::infra::split_lines_without_cr(*bytes)) lowered += ostrel::infra::ascii_lowercase(line).size();
    benchmark::DoNotOptimize(lowered);
    floor.push_back(micros(Clock::now() - start));
  }
  state.counters["ours_us"] = median(ours);
  state.counters["floor_us"] = median(floor);
  state.counters["ratio"] = median(ours) / std::max(median(floor), 1e-9);
}
BENCHMARK(BM_InspectPythonScript64KiB)->Unit(benchmark::kMillisecond)->MinTime(1);

}  // namespace
