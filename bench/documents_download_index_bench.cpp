// One fetch's update of a session download index of 10,000 entries (about
// 5 MB): the entry with the same id is replaced in place and the index
// written atomically. Beside it, in the same run:
//   ParseAndDumpFloor: nlohmann's parse of the same text and its indented dump.
//   AtomicWriteOfTheIndex: infra::write_file_atomic of the same bytes alone
//     (temporary file, fsync, rename, fsync of the folder).
// Goal: UpdateDownloadIndex at most 1.5 times the floor plus the atomic write.
//
// Figures (15 cores shared with other builds at load 8): UpdateDownloadIndex
// 80 to 106 ms, ParseAndDumpFloor 72 to 83 ms, AtomicWriteOfTheIndex 15 ms
// (3 ms of CPU); the index is read one key at a time, without a parsed
// document in between (158 ms that way).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "documents/download_support.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/text/json.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace {

using namespace ostrel;
namespace fs = std::filesystem;

constexpr int kEntries = 10'000;

struct IndexFolder {
  fs::path dir = test::make_temp_dir("ostrel-bench-index-");
  IndexFolder() {
    documents::download_support::DownloadIndex index;
    for (int i = 0; i < kEntries; ++i) index.items.push_back(entry(i));
    test::write_text(dir / "index.json", infra::json_dump(infra::write_record(index), 2));
  }
  static documents::download_support::DownloadIndexItem entry(int i) {
    const std::string id = fmt::format("example.com_articles_{:05}_page.html", i);
    return {id,
            "https://example.com/articles/" + std::to_string(i) + "/page.html",
            "/home/user/Documents/Ostrel/cache/downloads/" + id + ".md",
            "/home/user/Documents/Ostrel/sessions/s1/downloads/" + id + ".md",
            "2026-01-02T03:04:05.123+00:00",
            48'213,
            912,
            48'213};
  }
  ~IndexFolder() { fs::remove_all(dir); }
  void update(int i) const {
    const auto item = entry(i);
    auto done = documents::download_support::update_download_index(dir, item.id, item.url, item.cache_path,
                                                                   item.session_path, item.downloaded_at, item.file_size,
                                                                   item.line_count, item.char_count);
    if (!done) throw std::runtime_error(done.error());
  }
};

const IndexFolder& folder() {
  static const IndexFolder instance;
  return instance;
}

void UpdateDownloadIndex(benchmark::State& state) {
  const auto& index = folder();
  for (auto _ : state) index.update(kEntries / 2);
}

void ParseAndDumpFloor(benchmark::State& state) {
  const std::string text = test::read_text(folder().dir / "index.json");
  for (auto _ : state) {
    auto parsed = infra::OrderedJson::parse(text);
    std::string dumped = parsed.dump(2);
    benchmark::DoNotOptimize(dumped);
  }
  state.counters["index_bytes"] = static_cast<double>(text.size());
}

void AtomicWriteOfTheIndex(benchmark::State& state) {
  const std::string text = test::read_text(folder().dir / "index.json");
  const fs::path path = folder().dir / "copy.json";
  for (auto _ : state) {
    auto written = infra::write_file_atomic(path, text);
    benchmark::DoNotOptimize(written);
  }
}

BENCHMARK(UpdateDownloadIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseAndDumpFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(AtomicWriteOfTheIndex)->Unit(benchmark::kMillisecond);

}  // namespace
