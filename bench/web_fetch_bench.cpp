// web_fetch against a loopback file server in one run: saving a 256 MB body
// beside Debian's curl saving the same URL with -s -o, and a cached markdown
// fetch of a 5 MB page (into a fresh session each time) beside the floor of
// copying that file and reading it once. The caps are on (their defaults).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <fmt/core.h>

#include "infra/config/environment.hpp"
#include "infra/files/atomic_file.hpp"
#include "runtime/path_handles.hpp"
#include "support/loopback_server.hpp"
#include "tools/web_fetch/tool_web_fetch.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;

// Pairs each web_fetch measurement with a plain counterpart that does the same transfer or file
// work. The benchmarks share one Fixture, which holds a temporary directory used as HOME, a
// loopback server and the page text. Its constructor sets the environment, registers the routes
// and fetches the page once; the cached benchmark and the copy floor both depend on that fetch
// having filled the cache.
constexpr std::size_t kBodyBytes = 256ull * 1024 * 1024;
constexpr std::size_t kPageBytes = 5ull * 1024 * 1024;

// Both loops test the size, so the text ends less than one line past kPageBytes and never below
// it. The floor benchmark uses that minimum to check its copy.
std::string page_text() {
  std::string page = "# Bench page\n\n";
  for (int section = 0; page.size() < kPageBytes; ++section) {
    page += fmt::format("## Section {}\n", section);
    for (int line = 0; line < 40 && page.size() < kPageBytes; ++line)
      page += "A line of the benchmark page with some words in it, long enough to be typical.\n";
  }
  return page;
}

struct Fixture {
  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "ostrel-web-fetch-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) dir = pattern;
    infra::set_environment_value("HOME", dir.string());
    infra::set_environment_value("OSTREL_TEST_ALLOW_LOOPBACK_FETCH", "1");
    server.handle("GET", "/large.bin", [](const httplib::Request&, httplib::Response& r) {
      static const std::string block(1 << 20, 'b');
      r.set_content_provider(kBodyBytes, "application/octet-stream",
                             [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               // httplib calls this again with a growing offset until the full
                               // length is sent: 256 calls of 1 MiB. The min would keep the last
                               // write inside kBodyBytes if the block size stopped dividing it
                               // evenly.
                               return sink.write(block.data(), std::min(block.size(), kBodyBytes - offset));
                             });
    });
    // Answers requests that no route matches. It captures this, so the page is read from the
    // fixture at request time and the fixture must stay where it is.
    server.handle_unrouted([this](const httplib::Request&, httplib::Response& r) { r.set_content(page, "text/markdown"); });
    infra::set_environment_value("OSTREL_WEB_READER_BASE_URL", server.base_url() + "/reader/");
    session = session_named("save");
    // The page enters the cache once; the benchmark measures cached fetches.
    (void)tools::tool_web_fetch::tool_web_fetch({{"url", page_url}}, session_named("warm"));
  }
  ~Fixture() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  runtime::SessionState session_named(const std::string& name) {
    runtime::SessionState state;
    state.session_dir = dir / "sessions" / name;
    fs::create_directories(state.session_dir);
    runtime::register_path_handle(state, "@session",
                                  runtime::PathHandleEntry{state.session_dir, runtime::PathHandleKind::session, true, true, false});
    return state;
  }
  fs::path dir;
  test::LoopbackServer server;
  std::string page = page_text();
  std::string page_url = "https://bench.example.test/page";
  runtime::SessionState session;
};

// Built on the first call, which each benchmark makes ahead of its timed loop, so setup is not
// measured; it then lives until the process exits.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_WebFetchSave256MB(benchmark::State& s) {
  auto& f = fixture();
  const infra::Json input{{"url", f.server.base_url() + "/large.bin"}, {"save_to_ref", "@session/large.bin"}};
  for (auto _ : s) {
    auto result = tools::tool_web_fetch::tool_web_fetch(input, f.session);
    if (!result) s.SkipWithError(result.error().c_str());
  }
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * kBodyBytes));
}

void BM_CurlSave256MB(benchmark::State& s) {
  auto& f = fixture();
  const std::string command = fmt::format("curl -s -o '{}' '{}/large.bin'", (f.dir / "curl.bin").string(), f.server.base_url());
  for (auto _ : s)
    if (std::system(command.c_str()) != 0) s.SkipWithError("curl failed");
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * kBodyBytes));
}

void BM_WebFetchCachedPage5MB(benchmark::State& s) {
  auto& f = fixture();
  static int n = 0;
  for (auto _ : s) {
    s.PauseTiming();
    auto session = f.session_named("cached-" + std::to_string(++n));
    s.ResumeTiming();
    auto result = tools::tool_web_fetch::tool_web_fetch({{"url", f.page_url}}, session);
    if (!result || !(*result)["cached"].get<bool>()) s.SkipWithError("not served from the cache");
  }
}

void BM_CopyAndReadFloor5MB(benchmark::State& s) {
  auto& f = fixture();
  // The cache file the warm fetch leaves, spelled out by hand: HOME is f.dir and the name follows
  // page_url, so changing either means changing this path.
  const fs::path cached = f.dir / "Documents" / "Ostrel" / "cache" / "downloads" / "bench.example.test_page.md";
  // Static, so the numbering goes on when the library calls this function again; copy_file throws
  // if its target already exists.
  static int n = 0;
  for (auto _ : s) {
    s.PauseTiming();
    const fs::path target = f.dir / ("floor-" + std::to_string(++n) + ".md");
    s.ResumeTiming();
    fs::copy_file(cached, target);
    auto text = infra::read_file_bytes(target);
    if (!text || text->size() < kPageBytes) s.SkipWithError("copy failed");
  }
}

// Wall time, since curl runs as a child process and its work would be missing from this process's
// CPU time.
BENCHMARK(BM_WebFetchSave256MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlSave256MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WebFetchCachedPage5MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyAndReadFloor5MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
