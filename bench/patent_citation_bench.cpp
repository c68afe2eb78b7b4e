// The patent repairs of one final answer: 400 lines naming 80 known patents
// (bare numbers with stale or missing markers, numbers as link labels with
// markers inside, a 40-row patent table, plain prose), against 80 patent
// search records and 20 web pages.
//   Reconcile: patent citation reconciliation of the answer.
//   TableRewrite, LinkRewrite: the patent table and patent link rewrites.
// One pass over the lines with one bounded search per known patent and line.
//
// Figures (15 cores shared with other builds at load 11 to 40, RelWithDebInfo):
//   Reconcile 1.3 to 1.5 ms (2.8 ms while each of the 80 searches of a line
//   upper-cased its own copy of the line), TableRewrite 0.33 to 0.39 ms,
//   LinkRewrite 0.41 to 0.48 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "evidence/patent_citation_reconciliation.hpp"
#include "evidence/patent_link_rewrites.hpp"

namespace {

using namespace ostrel;

constexpr int kPatents = 80;
constexpr int kLines = 400;

std::string patent_number(int i) { return fmt::format("US{}B2", 1000000 + i * 7919); }

std::vector<evidence::EvidenceCard> bench_cards() {
  std::vector<evidence::EvidenceCard> cards;
  for (int i = 0; i < kPatents; ++i)
    cards.push_back({.id = fmt::format("S{}", i + 1),
                     .source_type = "patent",
                     .source_id = "pn:" + patent_number(i),
                     .url_or_path = fmt::format("https://patents.example.net/{}", patent_number(i)),
                     .locator = "search_result",
                     .patent_number = patent_number(i),
                     .evidence_kind = "search_record"});
  for (int i = 0; i < 20; ++i)
    cards.push_back({.id = fmt::format("S{}", kPatents + i + 1),
                     .source_type = "web",
                     .url_or_path = fmt::format("https://news.example.org/{}", i),
                     .locator = "result"});
  return cards;
}

std::string bench_answer() {
  std::string answer = "## Findings\n";
  for (int line = 0; line < kLines - 50; ++line) {
    const int p = line % kPatents;
    const std::string number = patent_number(p);
    const int web = kPatents + 1 + line % 20;
    switch (line % 4) {
      case 0: answer += fmt::format("- {} covers a hinge [S{}] [S{}].\n", number, (p + 3) % kPatents + 1, web); break;
      case 1: answer += fmt::format("- [{} [S{}]](https://old.example/{}) is the latch.\n", number, p + 1, p); break;
      case 2: answer += fmt::format("The market grew by {} percent last year [S{}].\n", line, web); break;
      default: answer += fmt::format("{} [S{}] is the closest prior art.\n", number, p + 1); break;
    }
  }
  answer += "\n| Patent Number | Title |\n| --- | --- |\n";
  for (int row = 0; row < 40; ++row)
    answer += fmt::format("| {} [S{}] | Title {} |\n", patent_number(row * 2), row + 5, row);
  answer += "\n## Sources\n- [S1] A source\n";
  return answer;
}

void Reconcile(benchmark::State& state) {
  const auto cards = bench_cards();
  const std::string answer = bench_answer();
  for (auto _ : state) benchmark::DoNotOptimize(evidence::reconcile_patent_citations(answer, cards));
}
BENCHMARK(Reconcile)->Unit(benchmark::kMicrosecond);

void TableRewrite(benchmark::State& state) {
  const auto cards = bench_cards();
  const std::string answer = bench_answer();
  for (auto _ : state) benchmark::DoNotOptimize(evidence::rewrite_patent_metadata_table_links(answer, cards));
}
BENCHMARK(TableRewrite)->Unit(benchmark::kMicrosecond);

void LinkRewrite(benchmark::State& state) {
  const auto cards = bench_cards();
  const std::string answer = bench_answer();
  for (auto _ : state) benchmark::DoNotOptimize(evidence::rewrite_patent_markdown_links(answer, cards));
}
BENCHMARK(LinkRewrite)->Unit(benchmark::kMicrosecond);

}  // namespace
