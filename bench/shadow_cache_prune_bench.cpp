// The pruning pass of the document shadow cache, which runs on every document
// read and every document attachment: a folder of 128 success entries (text
// and record) and 2,000 young orphan text files, none old enough to go.
//   ShadowCacheDir: documents::document_text::shadow_cache_dir().
//   ListAndStatFloor: listing the same folder and one stat() per entry.
// Goal: ShadowCacheDir at most 2 times the floor.
//
// Figures (15 cores shared with other builds at load 16 to 22):
// ShadowCacheDir 18.6 ms against ListAndStatFloor 13.2 ms (1.4 times).
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "documents/shadow_cache.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace {

using namespace ostrel;
namespace fs = std::filesystem;

struct CacheFolder {
  test::TempHome home;
  fs::path dir;
  CacheFolder() {
    dir = *documents::document_text::shadow_cache_dir();
    for (int i = 0; i < 128; ++i) {
      test::write_text(dir / fmt::format("{:016x}.shadow.txt", i), "text");
      test::write_text(dir / fmt::format("{:016x}.shadow.meta.json", i), "{}");
    }
    for (int i = 0; i < 2000; ++i) test::write_text(dir / fmt::format("orphan{:05}.shadow.txt", i), "text");
  }
};

const CacheFolder& folder() {
  static const CacheFolder* instance = new CacheFolder;  // kept to the end: the home's variables stay set
  return *instance;
}

void ShadowCacheDir(benchmark::State& state) {
  (void)folder();
  for (auto _ : state) {
    auto dir = documents::document_text::shadow_cache_dir();
    if (!dir) state.SkipWithError("no cache folder");
    benchmark::DoNotOptimize(dir);
  }
}

void ListAndStatFloor(benchmark::State& state) {
  const auto& f = folder();
  for (auto _ : state) {
    std::size_t regular = 0;
    for (const auto& entry : fs::directory_iterator(f.dir)) {
      struct stat info {};
      regular += ::stat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode);
    }
    benchmark::DoNotOptimize(regular);
  }
}

BENCHMARK(ShadowCacheDir)->Unit(benchmark::kMicrosecond);
BENCHMARK(ListAndStatFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
