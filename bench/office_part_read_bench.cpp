// Reading the body of a normal Word document (about 5 MB on disk, its
// word/document.xml some 16 MB of prose) through the capped stream every
// Office read takes, against a plain libzip read of the same part with no
// bound. The reads alternate; the counters are medians and `ratio` is the
// capped read over the plain one. Goal: at most 1.2 times.
#include <benchmark/benchmark.h>

#include <zip.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "support/update_packages.hpp"
#include "tools/files/office/office_package.hpp"
#include "bench_timing.hpp"

namespace {

using ostrel::bench::median;
using ostrel::bench::elapsed_ms;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Paragraphs of words drawn at random, numbers among them: prose that
// compresses about as well as a real document's markup does.
std::string document_xml(std::size_t size) {
  static const std::vector<std::string> words{"the", "report", "quarter", "revenue", "region", "growth", "of",
                                              "and", "in", "market", "customer", "product", "team", "plan",
                                              "result", "for", "with", "table", "figure", "cost"};
  std::mt19937 random(11);
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="w"><w:body>)";
  while (xml.size() < size) {
    xml += "<w:p><w:r><w:t>";
    for (int i = 0; i < 40; ++i) {
      xml += words[random() % words.size()];
      if (random() % 4 == 0) xml += std::to_string(random() % 1000000);
      xml += ' ';
    }
    xml += "</w:t></w:r></w:p>";
  }
  return xml + "</w:body></w:document>";
}

std::size_t plain_read(const fs::path& path) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!zip) return 0;
  zip_file_t* file = zip_fopen(zip, "word/document.xml", 0);
  std::string bytes;
  char buffer[65536];
  for (zip_int64_t got; file && (got = zip_fread(file, buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(got));
  if (file) zip_fclose(file);
  zip_discard(zip);
  return bytes.size();
}

void BM_CappedAgainstPlainPartRead(benchmark::State& state) {
  const fs::path dir = ostrel::test::make_temp_dir("ostrel-office-bench-");
  const fs::path docx = dir / "normal.docx";
  ostrel::test::write_text(docx, ostrel::test::make_zip({{"[Content_Types].xml", "<Types/>"},
                                                         {"word/document.xml", document_xml(16u << 20), 0644, true}}));
  std::vector<double> capped, plain;
  for (auto _ : state) {
    auto start = Clock::now();
    auto package = ostrel::tools::OfficePackage::open(docx);
    if (!package) return state.SkipWithError(package.error().c_str());
    auto part = package->read("word/document.xml");
    if (!part || !*part) return state.SkipWithError("the capped read failed");
    capped.push_back(elapsed_ms(start));
    start = Clock::now();
    if (plain_read(docx) != (*part)->size()) return state.SkipWithError("the plain read differs");
    plain.push_back(elapsed_ms(start));
  }
  state.counters["docx_mb"] = static_cast<double>(fs::file_size(docx)) / 1e6;
  fs::remove_all(dir);
  state.counters["capped_ms"] = median(capped);
  state.counters["plain_ms"] = median(plain);
  state.counters["ratio"] = median(capped) / median(plain);
}

}  // namespace

BENCHMARK(BM_CappedAgainstPlainPartRead)->Iterations(15)->Unit(benchmark::kMillisecond);
