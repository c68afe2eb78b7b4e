// One patent fetch of 50 compressed rows of about 500 KB markdown each.
//   MaterializeIntoEmptyCache: the whole call into an empty shared cache and an
//     empty session folder (decode, cache file, session copy, read back,
//     digest, outline, two sidecars, manifest).
//   DecodeWriteTwiceHashFloor: decoding the same rows, writing each text twice
//     and hashing it once.
//   MaterializeAllCacheHits: the same call again with every document cached
//     (the session folder emptied before each run).
//   CopyAndHashFloor: copying the 50 cached files and hashing each once.
// Goals: the first at most 1.5 times its floor, the cache-hit call at most 1.2
// times its floor.
//
// Figures (15 cores shared, load 31 to 34, 3 repetitions, medians):
// MaterializeIntoEmptyCache 413 ms (290 ms CPU), DecodeWriteTwiceHashFloor
// 101 ms; MaterializeAllCacheHits 524 ms (179 ms CPU), CopyAndHashFloor 44 ms.
// Neither goal is met: each session copy is synced before it takes its name
// (one fsync per document, which the floors do not pay), and every row
// creates four files (cache file, session file, two sidecars) where the
// floor creates two.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "documents/document_fetch_codec.hpp"
#include "documents/document_fetch_runtime.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/hashing.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace ostrel;
namespace fs = std::filesystem;

constexpr int kRows = 50;
constexpr std::size_t kMarkdownBytes = 500 * 1024;

std::string gzip(std::string_view bytes) {
  z_stream stream{};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string patent_markdown(int row) {
  std::string text = fmt::format("# Patent US{:07}B2\n\n", row);
  for (int section = 0; text.size() < kMarkdownBytes; ++section) {
    text += fmt::format("## Section {}\n\n", section);
    for (int line = 0; line < 20; ++line)
      text += fmt::format("[{:04}] The hinge {} of claim {} turns about the axis {} within the housing.\n", line,
                          section, row, line * 7 + section);
  }
  return text;
}

struct FetchFixture {
  test::TempHome home;
  runtime::ToolSessionState session{.id = "s1", .folder_name = "s1", .session_dir = home.path() / "sessions" / "s1"};
  fs::path cache = home.path() / "Documents" / "Ostrel" / "cache" / "document-fetch" / "docs";
  std::vector<documents::DocumentFetchItem> rows;
  documents::DocumentFetchCall call{.tool_name = "mcp_patents__fetch", .key_type = "pn"};

  FetchFixture() {
    for (int i = 0; i < kRows; ++i) {
      const std::string number = fmt::format("US{:07}B2", i);
      rows.push_back({.key = number,
                      .url = "https://patents.example.test/" + number,
                      .source = "patent",
                      .markdown = infra::base64_encode(gzip(patent_markdown(i))),
                      .images = {},
                      .message = "ok",
                      .key_type = "pn",
                      .patent_number = number,
                      .success = true,
                      .compress = true});
      call.requested_keys.push_back(number);
    }
  }
  void run() {
    auto summary = documents::materialize_document_fetch_result(session, call, rows);
    if (!summary) throw std::runtime_error(summary.error());
    benchmark::DoNotOptimize(summary);
  }
  void clear_session() const { fs::remove_all(session.session_dir); }
};

FetchFixture& fixture() {
  static FetchFixture instance;
  return instance;
}

void MaterializeIntoEmptyCache(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(f.cache);
    f.clear_session();
    state.ResumeTiming();
    f.run();
  }
}

void DecodeWriteTwiceHashFloor(benchmark::State& state) {
  auto& f = fixture();
  const fs::path dir = f.home.path() / "floor";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir);
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    state.ResumeTiming();
    for (const auto& row : f.rows) {
      auto text = documents::document_fetch_codec::decode_markdown_if_needed(row.markdown, true);
      (void)infra::write_file_in_place(dir / "a" / (row.key + ".md"), *text);
      (void)infra::write_file_in_place(dir / "b" / (row.key + ".md"), *text);
      benchmark::DoNotOptimize(infra::sha256_hex(*text));
    }
  }
}

void MaterializeAllCacheHits(benchmark::State& state) {
  auto& f = fixture();
  f.run();  // fills the cache
  for (auto _ : state) {
    state.PauseTiming();
    f.clear_session();
    state.ResumeTiming();
    f.run();
  }
}

void CopyAndHashFloor(benchmark::State& state) {
  auto& f = fixture();
  f.run();
  const fs::path dir = f.home.path() / "copies";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir);
    fs::create_directories(dir);
    state.ResumeTiming();
    for (const auto& row : f.rows) {
      fs::copy_file(f.cache / (row.key + ".md"), dir / (row.key + ".md"));
      auto text = infra::read_file_to_string(dir / (row.key + ".md"));
      benchmark::DoNotOptimize(infra::sha256_hex(*text));
    }
  }
}

BENCHMARK(MaterializeIntoEmptyCache)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeWriteTwiceHashFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(MaterializeAllCacheHits)->Unit(benchmark::kMillisecond);
BENCHMARK(CopyAndHashFloor)->Unit(benchmark::kMillisecond);

}  // namespace
