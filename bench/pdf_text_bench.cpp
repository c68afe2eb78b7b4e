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
#include "infra/process/child_environment.hpp"
#include "infra/process/process.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace {

using namespace ostrel;
namespace fs = std::filesystem;

constexpr int kPages = 200;
constexpr int kLinesPerPage = 110;

// A PDF written object by object, with its cross-reference table.
std::string generated_pdf() {
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  const auto object = [&](const std::string& body) {
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", offsets.size(), body);
  };
  std::string kids;
  for (int page = 0; page < kPages; ++page) kids += fmt::format("{} 0 R ", 4 + page * 2);
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, kPages));
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int page = 0; page < kPages; ++page) {
    object(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                       "/Contents {} 0 R >>",
                       5 + page * 2));
    std::string content = "BT /F1 5 Tf 36 770 Td 6.5 TL\n";
    for (int line = 0; line < kLinesPerPage; ++line)
      content += fmt::format("(Page {} line {}: a hinge whose pin is held by a spring clip, and its bearing.) '\n",
                             page + 1, line + 1);
    content += "ET";
    object(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
  }
  const std::size_t xref = out.size();
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1);
  for (std::size_t offset : offsets) out += fmt::format("{:010} 00000 n \n", offset);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", offsets.size() + 1, xref);
  return out;
}

struct Fixture {
  fs::path dir = test::make_temp_dir("ostrel-bench-pdf-");
  fs::path pdf = dir / "generated.pdf";
  Fixture() { test::write_text(pdf, generated_pdf()); }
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
