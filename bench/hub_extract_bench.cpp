// Extracting a hub package against the system's unzip. The package: 2,000
// files of 30 KiB (60 MiB), Deflate, text that compresses about as well as
// source code, made once in a temporary folder. Each iteration times
// extract_zip_safe into a fresh parent and `unzip -q` of the same file into a
// fresh folder in turn, so load shifts hit both alike; the counters are
// medians and `ratio` is ours over unzip's. Goal: at most 1.5 times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "hub/hub_skill_extract.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "support/update_packages.hpp"
#include "bench_timing.hpp"

namespace {

using ostrel::bench::median;
using ostrel::bench::elapsed_ms;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string file_text(std::mt19937& random, std::size_t size) {
  static const std::vector<std::string> words{"value", "return", "self", "data", "result", "import", "def ",
                                              "for", "in", "range", "(", ")", ":", "=", "+", "if", "else",
                                              "print", "path", "skill", "table", "row", "column", "\n    "};
  std::string text;
  text.reserve(size + 16);
  while (text.size() < size) {
    text += words[random() % words.size()];
    if (random() % 5 == 0) text += std::to_string(random() % 100000);
    text += ' ';
  }
  text.resize(size);
  return text;
}

void BM_ExtractAgainstUnzip(benchmark::State& state) {
  const fs::path dir = ostrel::test::make_temp_dir("ostrel-hub-bench-");
  std::vector<ostrel::test::ZipEntry> entries{{"SKILL.md", "---\nname: big\ndescription: Big\n---\nBody\n"}};
  std::mt19937 random(7);
  for (int i = 1; i < 2000; ++i) {
    const char* folder = i % 3 == 0 ? "scripts" : i % 3 == 1 ? "references" : "assets";
    entries.push_back({std::string(folder) + "/part" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".txt",
                       file_text(random, 30 * 1024), 0644, true});
  }
  const fs::path package = dir / "big.zip";
  ostrel::test::write_text(package, ostrel::test::make_zip(entries));
  entries.clear();
  std::vector<double> ours, theirs;
  int round = 0;
  for (auto _ : state) {
    const fs::path parent = dir / ("hub-" + std::to_string(++round));
    auto start = Clock::now();
    auto extracted = ostrel::hub::extract_zip_safe(package, parent / "big", "big");
    ours.push_back(elapsed_ms(start));
    if (!extracted) return state.SkipWithError(extracted.error().c_str());
    const fs::path fresh = dir / ("unzipped-" + std::to_string(round));
    start = Clock::now();
    if (std::system(("unzip -q '" + package.string() + "' -d '" + fresh.string() + "' >/dev/null 2>&1").c_str()) != 0) {
      return state.SkipWithError("unzip failed");
    }
    theirs.push_back(elapsed_ms(start));
    fs::remove_all(parent);
    fs::remove_all(fresh);
  }
  fs::remove_all(dir);
  state.counters["extract_ms"] = median(ours);
  state.counters["unzip_ms"] = median(theirs);
  state.counters["ratio"] = median(ours) / median(theirs);
}

}  // namespace

BENCHMARK(BM_ExtractAgainstUnzip)->Iterations(7)->Unit(benchmark::kMillisecond);
