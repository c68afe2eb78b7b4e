// PDF text of a generated 200-page text PDF (about 2 MB): the extraction as
// the program runs it (pdftotext under prlimit, the pages joined) beside bare
// `pdftotext` on the same file in the same run.
//   ExtractPdfText: documents::pdf_text::extract_pdf_text.
//   BarePdftotext: pdftotext -enc UTF-8 -eol unix <file> - through run_process.
// Goal: ExtractPdfText at most 1.1 times BarePdftotext.
//
// Figures (15 cores shared with other builds at load 15 to 26; a 1.9 MB PDF):
// ExtractPdfText 686 ms against BarePdftotext 736 ms (means of three runs;
// 0.9 to 1.1 times, the two within the noise of the machine's load).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "documents/pdf_text.hpp"
#include "generated_pdf.hpp"
#include "infra/process/child_environment.hpp"
#include "infra/process/process.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace {

using namespace ostrel;
namespace fs = std::filesystem;

struct Fixture {
  fs::path dir = test::make_temp_dir("ostrel-bench-pdf-");
  fs::path pdf = dir / "generated.pdf";
  Fixture() { test::write_text(pdf, bench_support::generated_pdf()); }
  ~Fixture() { fs::remove_all(dir); }
};

const Fixture& fixture() {
  static const Fixture instance;
  return instance;
}

void ExtractPdfText(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto text = documents::pdf_text::extract_pdf_text(f.pdf);
    if (!text) state.SkipWithError(text.error().c_str());
    benchmark::DoNotOptimize(text);
  }
  state.counters["pdf_bytes"] = static_cast<double>(fs::file_size(f.pdf));
}

void BarePdftotext(benchmark::State& state) {
  const auto& f = fixture();
  infra::ProcessSpec spec{.program = "pdftotext",
                          .arguments = {"-enc", "UTF-8", "-eol", "unix", f.pdf.string(), "-"},
                          .environment = infra::child_process_environment()};
  for (auto _ : state) {
    auto run = infra::run_process(spec);
    if (!run || run->status.exit_code != 0) state.SkipWithError("pdftotext failed");
    benchmark::DoNotOptimize(run);
  }
}

BENCHMARK(ExtractPdfText)->Unit(benchmark::kMillisecond);
BENCHMARK(BarePdftotext)->Unit(benchmark::kMillisecond);

}  // namespace
