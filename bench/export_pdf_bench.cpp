// The PDF export of a generated 100-page document (text, 10 tables, 10
// pictures) against its floor: `soffice --headless --convert-to pdf` of the
// same DOCX bytes with a fresh profile, run by hand in the same round.
// Goal: ours within 1.15x the floor. Counters: ours_s, floor_s (medians), ratio.
// bench/export_pdf_bench.sh runs it.
//   OSTREL_BENCH_ROUNDS  rounds (default 3)
#include <benchmark/benchmark.h>

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "export/docx/export_docx.hpp"
#include "export/pdf/export_pdf.hpp"
#include "infra/files/atomic_file.hpp"
#include "support/temp_home.hpp"
#include "bench_timing.hpp"

namespace {

using ostrel::bench::median;

namespace fs = std::filesystem;
using namespace ostrel::chat_export;
using Clock = std::chrono::steady_clock;

// A 400x300 RGB PNG of a gradient.
std::string gradient_png() {
  std::string out;
  png_image image{};
  // The struct is zeroed by its braces before the version is set, because libpng's simplified API
  // expects unused members to be zero and checks the version.
  image.version = PNG_IMAGE_VERSION;
  image.width = 400;
  image.height = 300;
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(400 * 300 * 3);
  // Byte values run from 0 to 250 and start over. A row takes 1,200 bytes and 1200 % 251 is 196,
  // so each row starts 196 further along the cycle than the one above it and rows next to each
  // other differ.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i % 251);
  png_alloc_size_t size = 0;
  // With a null buffer libpng writes nothing and only stores the number of bytes needed in size.
  // The string must be resized to that before the second call fills it.
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  return out;
}

ExportDocument hundred_pages() {
  ExportDocument document{.title = "Long report"};
  const std::string png = gradient_png();
  for (int section = 0; section < 100; ++section) {
    document.blocks.push_back({ExportHeading{.text = "Section " + std::to_string(section + 1), .level = 2}});
    for (int p = 0; p < 5; ++p) {
      std::string text;
      for (int w = 0; w < 40; ++w) text += "Measured growth in the northern stores continues. ";
      document.blocks.push_back({ExportParagraph{.text = text}});
    }
    // True for sections 0, 10 and so on up to 90, which gives ten tables and ten pictures under
    // the headings "Section 1", "Section 11" up to "Section 91".
    if (section % 10 == 0) {
      ExportTable table{.headers = {{"Region"}, {"Q1"}, {"Q2"}, {"Q3"}}};
      for (int r = 0; r < 12; ++r) table.rows.push_back({{"Region " + std::to_string(r)}, {"1"}, {"2"}, {"3"}});
      document.blocks.push_back({std::move(table)});
      document.blocks.push_back({ExportImage{.alt = "chart", .src = "chart.png", .data = png}});
    }
  }
  return document;
}

void BM_PdfExport(benchmark::State& state) {
  const fs::path dir = ostrel::test::make_temp_dir("ostrel-pdf-bench-");
  const ExportDocument document = hundred_pages();
  // Built once before any clock starts, so the floor converts a finished DOCX, while our timed
  // call starts from the document model.
  const std::string docx = *build_export_document_docx_bytes(document);
  (void)ostrel::infra::write_file_atomic(dir / "floor.docx", docx);
  const char* rounds_text = std::getenv("OSTREL_BENCH_ROUNDS");
  // Text that is not a number makes atoi return 0, which is raised to 1, so both lists hold at
  // least one time when the medians are taken. "0" gives 1 round, an unset variable gives 3.
  const int rounds = rounds_text ? std::max(1, std::atoi(rounds_text)) : 3;
  std::vector<double> ours, floor;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      auto start = Clock::now();
      auto written = write_export_document_pdf_file(dir / "out", "report", document.title, document);
      if (!written) throw std::runtime_error(written.error());
      ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());

      // A new profile folder per round makes soffice pay for its first start every time. With a
      // shared folder, rounds after the first would find a profile already set up.
      const fs::path profile = dir / ("profile-" + std::to_string(round));
      const std::string command = "soffice --headless --norestore --nolockcheck -env:UserInstallation=file://" +
                                  profile.string() + " --convert-to pdf --outdir '" + (dir / "floor").string() +
                                  "' '" + (dir / "floor.docx").string() + "' > /dev/null 2>&1";
      // The clock is read again here, so neither our export nor building the command string counts
      // towards the floor.
      start = Clock::now();
      (void)std::system(command.c_str());
      floor.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  state.counters["ours_s"] = median(ours);
  state.counters["floor_s"] = median(floor);
  // This is the ratio of the two medians, not the median of per-round ratios. Ours at 2.0, 2.2 and
  // 9.0 s against 2.0, 2.0 and 2.1 s gives 2.2 / 2.0 = 1.1, so one slow round does not move it.
  state.counters["ratio"] = median(ours) / median(floor);
  std::error_code ec;
  fs::remove_all(dir, ec);
}
// One iteration is enough because the repeats come from the rounds loop inside it.
BENCHMARK(BM_PdfExport)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
