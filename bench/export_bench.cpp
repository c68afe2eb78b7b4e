// The chat export over a generated session of 500 replies (about 2 MB of
// transcript with 2,000 source lines). Each case is timed beside its floor,
// cmark-gfm rendering the same text to HTML, in the same run:
// - ShareableReport: the report Markdown of the transcript; goal within 4x the
//   render of the transcript.
// - DocumentParse: the export document of that report; goal within 2x the
//   render of the report.
#include <benchmark/benchmark.h>

#include <string>

#include "export/export_document.hpp"
#include "export/shareable_report.hpp"
#include "infra/text/markdown.hpp"

namespace {

using namespace ostrel::chat_export;

std::string generated_reply(int n) {
  std::string reply = "Let me look into that.\n\n# Finding " + std::to_string(n) + "\n\n";
  for (int p = 0; p < 18; ++p) {
    reply += "The market moved in step with the survey [S1], while the second source [S2] shows a lag of two weeks "
             "in the northern regions and a steady trend elsewhere, as **expected** for the season [S3].\n\n";
  }
  reply += "| region | change |\n|---|---|\n| north | +4% |\n| south | -1% |\n\n";
  reply += "- first point with `code`\n- second point [S4]\n\n";
  reply += "## Sources\n\n";
  for (int s = 1; s <= 4; ++s) {
    reply += "- [S" + std::to_string(s) + "] Survey " + std::to_string((n + s) % 50) + ", \"Market study\", https://data" +
             std::to_string((n + s) % 50) + ".example/report/" + std::to_string(s) + ", locator: p. " +
             std::to_string(s) + ", retrieved_at: 2026-01-0" + std::to_string(s) + "\n";
  }
  return reply;
}

const std::string& transcript() {
  static const std::string text = [] {
    std::string out = "# Market study\n\nSession ID: bench\nCreated: 2026-01-05 10:00:00\nLast Updated: x\n\n---\n\n";
    for (int n = 0; n < 500; ++n) {
      out += "## [USER]\n\nWhat about part " + std::to_string(n) + "?\n\n";
      out += "## [ASSISTANT]\n\n" + generated_reply(n) + "\n\n";
    }
    return out;
  }();
  return text;
}

const std::string& report() {
  static const std::string text = build_chat_shareable_report_markdown(transcript()).value();
  return text;
}

void BM_RenderTranscriptHtml(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(ostrel::infra::render_markdown_html(transcript(), ostrel::infra::MarkdownFlavor::export_document));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * transcript().size()));
}

void BM_ShareableReport(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(build_chat_shareable_report_markdown(transcript()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * transcript().size()));
}

void BM_RenderReportHtml(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(ostrel::infra::render_markdown_html(report(), ostrel::infra::MarkdownFlavor::export_document));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * report().size()));
}

void BM_DocumentParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parse_export_document(report()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * report().size()));
}

}  // namespace

BENCHMARK(BM_RenderTranscriptHtml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShareableReport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderReportHtml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentParse)->Unit(benchmark::kMillisecond);
