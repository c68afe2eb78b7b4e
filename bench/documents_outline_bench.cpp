// The section outline of a 50 MB markdown document (1,000,000 lines, a
// heading every 40 lines, levels 2 and 3 taking turns, some setext headings),
// beside a plain count of its line feeds over the same buffer as the floor.
//   ExtractStructure: documents::registry::extract_structure.
//   LineCountFloor: std::count of '\n'.
// Goal: ExtractStructure at most 4 times the floor.
//
// Figures (15 cores shared with other builds at load 7 to 8): ExtractStructure
// 19.8 ms, LineCountFloor 35.1 ms (memchr finds line feeds faster than
// std::count, so the outline comes in under its floor).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "documents/registry.hpp"

namespace {

using namespace ostrel;

constexpr int kLines = 1'000'000;

const std::string& document() {
  static const std::string text = [] {
    std::string out;
    out.reserve(52u * kLines);
    for (int line = 0; line < kLines; ++line) {
      if (line % 40 == 0) {
        switch ((line / 40) % 4) {
          case 0: out += fmt::format("## Section {}\n", line / 40); break;
          case 1: out += fmt::format("### Detail {}\n", line / 40); break;
          case 2: out += fmt::format("Setext {}\n", line / 40); break;
          default: out += fmt::format("### Note {}\n", line / 40); break;
        }
      } else if (line % 40 == 1 && (line / 40) % 4 == 2) {
        out += "---------\n";
      } else {
        out += fmt::format("Line {:07} of the body text, written as a paragraph.\n", line);
      }
    }
    return out;
  }();
  return text;
}

void ExtractStructure(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto outline = documents::registry::extract_structure(text);
    benchmark::DoNotOptimize(outline);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void LineCountFloor(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto lines = std::count(text.begin(), text.end(), '\n');
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(ExtractStructure)->Unit(benchmark::kMillisecond);
BENCHMARK(LineCountFloor)->Unit(benchmark::kMillisecond);

}  // namespace
