// The sidebar's file tree of one skill of 10,000 files in 500 folders against
// a plain recursive listing of the same tree (std::filesystem, no sort), in
// turn; the counters are the medians and `ratio` is the tree over the
// listing (goal: at most 3). And `skill_read` of a 1,000,000-byte Markdown
// file with a 200-line front matter (goal: under 20 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "chat/sidebar/sidebar_skill_files.hpp"
#include "chat/sidebar/sidebar_skill_read.hpp"
#include "skills/skill_service.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "bench_timing.hpp"

namespace {

using ostrel::bench::median;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Fractional milliseconds on the steady clock, so a change of the system time during a run cannot
// skew a sample.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_SkillFilesTree(benchmark::State& state) {
  ostrel::test::TempHome home;
  const fs::path skill = home.user_data_root() / "skills" / "big";
  ostrel::test::write_text(skill / "SKILL.md", "---\nname: big\ndescription: Many files\n---\n");
  for (int folder = 0; folder < 500; ++folder) {
    // Odd folders go under references and even ones under assets: folder 7 becomes references/d7,
    // folder 8 assets/d8. With 20 files in each of the 500, that makes 10,000 besides SKILL.md.
    const fs::path dir = skill / (folder % 2 ? "references" : "assets") / ("d" + std::to_string(folder));
    for (int file = 0; file < 20; ++file) ostrel::test::write_text(dir / ("f" + std::to_string(file) + ".md"), "x");
  }
  auto service = ostrel::skills::SkillService::from_app();
  if (!service) return state.SkipWithError("no skill service");
  std::vector<double> tree_ms;
  std::vector<double> listing_ms;
  for (auto _ : state) {
    auto start = Clock::now();
    auto tree = ostrel::chat::skill_files_impl(*service, "big");
    tree_ms.push_back(ms_since(start));
    // Checked after the sample is taken, so the error test stays outside the timed span. A failed
    // call ends the run before any counter is set.
    if (!tree) return state.SkipWithError(tree.error().c_str());
    start = Clock::now();
    std::size_t entries = 0;
    // Folders count as entries too, but the root itself does not: 10,000 files, SKILL.md, 500
    // numbered folders and their 2 parents give 10,503. Asking for the filename makes the loop
    // touch each path.
    for (const auto& entry : fs::recursive_directory_iterator(skill)) entries += entry.path().filename().empty() ? 0 : 1;
    benchmark::DoNotOptimize(entries);
    listing_ms.push_back(ms_since(start));
  }
  state.counters["tree_ms"] = median(tree_ms);
  state.counters["listing_ms"] = median(listing_ms);
  // A ratio of the two medians, not a median of per-iteration ratios.
  state.counters["ratio"] = median(tree_ms) / median(listing_ms);
}

// The library's own time per iteration covers the tree and the listing together; only the counters
// tell them apart.
BENCHMARK(BM_SkillFilesTree)->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_SkillReadLargeMarkdown(benchmark::State& state) {
  ostrel::test::TempHome home;
  const fs::path skill = home.user_data_root() / "skills" / "big";
  ostrel::test::write_text(skill / "SKILL.md", "---\nname: big\ndescription: A large guide\n---\n");
  std::string text = "---\nname: guide\ndescription: The guide\n";
  // With name and description, these 198 keys make 200 lines between the two --- markers.
  for (int line = 0; line < 198; ++line) text += "key" + std::to_string(line) + ": value " + std::to_string(line) + "\n";
  text += "---\n";
  // Pads to exactly 1,000,000 bytes. It must follow the closing marker, so that the filler becomes
  // one long body line and not part of the front matter.
  text.resize(1'000'000, 'a');
  ostrel::test::write_text(skill / "references" / "guide.md", text);
  auto service = ostrel::skills::SkillService::from_app();
  if (!service) return state.SkipWithError("no skill service");
  std::vector<double> read_ms;
  for (auto _ : state) {
    auto start = Clock::now();
    auto preview = ostrel::chat::skill_read_impl(*service, "big", "references/guide.md");
    read_ms.push_back(ms_since(start));
    if (!preview) return state.SkipWithError(preview.error().c_str());
    benchmark::DoNotOptimize(preview);
  }
  state.counters["read_ms"] = median(read_ms);
}

BENCHMARK(BM_SkillReadLargeMarkdown)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
