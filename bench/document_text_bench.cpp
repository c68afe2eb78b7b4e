// A cache hit of the document text, the common case (every windowed read of
// a PDF or Office file): a 10 MB text in a cache folder of 128 entries.
//   CacheHit: ensure_normalized_document of the cached document.
//   ReadFloor: stat() of the source, then reading the record and the text file once each.
//   PruningPass: shadow_cache_dir() alone, which every request runs first.
//   FirstExtraction: the first request for the PDF benchmark's 200-page PDF
//     (a new version each round), beside ExtractPdfTextAlone of the same file.
// Goals: CacheHit at most 1.5 times ReadFloor plus PruningPass;
// FirstExtraction at most 1.1 times ExtractPdfTextAlone.
//
// Figures (15 cores at load 30 to 39, the whole test suite running beside):
// CacheHit 5.1 ms, ReadFloor 2.2 ms, PruningPass 1.7 ms (the goal's bound
// 5.0 ms; the text's UTF-8 check is the difference). FirstExtraction 628 ms
// against ExtractPdfTextAlone 594 ms (means of three repetitions at load 13:
// 1.06 times; a single run while the load fell showed 554 against 377 ms).
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "documents/document_text.hpp"
#include "documents/pdf_text.hpp"
#include "documents/shadow_cache.hpp"
#include "generated_pdf.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/path_status.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace {

using namespace ostrel;
namespace fs = std::filesystem;
using namespace documents::document_text;

struct CachedDocument {
  test::TempHome home;
  fs::path source = home.path() / "big.pdf";
  fs::path text_path;
  fs::path record_path;
  CachedDocument() {
    test::write_text(source, "%PDF-1.4 stands in for a document already extracted");
    const fs::path dir = *shadow_cache_dir();
    for (int i = 0; i < 127; ++i) {
      const auto [text, record] = shadow_cache_paths(dir, fmt::format("{:016x}", i));
      (void)write_success_shadow_cache(text, record, "text", {.original_path = "x", .original_type = "pdf", .extraction_status = "ok"});
    }
    struct stat info {};
    ::stat(source.c_str(), &info);
    std::tie(text_path, record_path) = shadow_cache_paths(
        dir, shadow_cache_key(source, static_cast<std::uint64_t>(info.st_size), infra::modified_at_ms(source), "pdf"));
    const std::string text = test::repeat("A hinge whose pin is held by a spring clip, line after line.\n", 170'000);
    (void)write_success_shadow_cache(text_path, record_path, text,
                                     {.original_path = source.string(), .original_type = "pdf", .extraction_status = "ok",
                                      .source_size = static_cast<std::uint64_t>(info.st_size), .line_count = 170'000,
                                      .char_count = text.size()});
  }
};

const CachedDocument& cached() {
  static const CachedDocument* instance = new CachedDocument;  // the home's variables stay set to the end
  return *instance;
}

void CacheHit(benchmark::State& state) {
  const auto& c = cached();
  for (auto _ : state) {
    auto artifact = ensure_normalized_document(c.source, std::nullopt, std::nullopt);
    if (!artifact || !artifact->cache_hit) state.SkipWithError("no cache hit");
    benchmark::DoNotOptimize(artifact);
  }
}

void ReadFloor(benchmark::State& state) {
  const auto& c = cached();
  for (auto _ : state) {
    struct stat info {};
    ::stat(c.source.c_str(), &info);
    auto record = infra::read_file_bytes(c.record_path);
    auto text = infra::read_file_bytes(c.text_path);
    benchmark::DoNotOptimize(record);
    benchmark::DoNotOptimize(text);
  }
}

void PruningPass(benchmark::State& state) {
  (void)cached();
  for (auto _ : state) benchmark::DoNotOptimize(shadow_cache_dir());
}

void FirstExtraction(benchmark::State& state) {
  const auto& c = cached();
  const fs::path pdf = c.home.path() / "generated.pdf";
  test::write_text(pdf, bench_support::generated_pdf());
  auto when = fs::last_write_time(pdf);
  for (auto _ : state) {
    state.PauseTiming();
    when += std::chrono::seconds(1);  // a new version: nothing cached for it yet
    fs::last_write_time(pdf, when);
    state.ResumeTiming();
    auto artifact = ensure_normalized_document(pdf, std::nullopt, std::nullopt);
    if (!artifact || artifact->cache_hit) state.SkipWithError("no fresh extraction");
    benchmark::DoNotOptimize(artifact);
  }
}

void ExtractPdfTextAlone(benchmark::State& state) {
  const auto& c = cached();
  const fs::path pdf = c.home.path() / "generated.pdf";
  test::write_text(pdf, bench_support::generated_pdf());
  for (auto _ : state) benchmark::DoNotOptimize(documents::pdf_text::extract_pdf_text(pdf));
}

BENCHMARK(CacheHit)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstExtraction)->Unit(benchmark::kMillisecond);
BENCHMARK(ExtractPdfTextAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(PruningPass)->Unit(benchmark::kMillisecond);

}  // namespace
