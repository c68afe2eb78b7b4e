// Matching figure URLs against the document-fetch image manifest: 200 items
// of 50 figure URLs each, and 50 requested URLs (written with another scheme
// and a query, so only their identities match) that all sit in the last item.
//   MatchFiftyUrls: maybe_find_manifest_item_for_image_urls, the manifest
//     read from disk included.
//   IdentityFloor: the identity of each of the manifest's 10,000 URLs once.
// Goal: MatchFiftyUrls at most 2 times the floor.
//
// Figures (15 cores shared with other builds at load 15): MatchFiftyUrls
// 48 ms against IdentityFloor 23 ms (2.1 times; the rest is reading and
// parsing the 1 MB manifest, which the floor leaves out). Before each
// manifest URL's identity was kept for the call: 1,120 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "documents/document_fetch_runtime.hpp"
#include "infra/text/json.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace ostrel;
namespace fs = std::filesystem;
using infra::Json;

constexpr int kItems = 200;
constexpr int kFigures = 50;

std::string figure_url(int item, int figure) {
  return fmt::format("https://figures.example.test/patentimages/{:03}/US{}B2/fig-{:02}.png", item, 1000000 + item,
                     figure);
}

struct Manifest {
  fs::path dir = test::make_temp_dir("ostrel-bench-manifest-");
  runtime::SessionState session;
  std::vector<std::string> urls;
  std::vector<std::string> requested;
  Manifest() {
    session.session_dir = dir / "session";
    const fs::path folder = session.session_dir / "downloads" / "document-fetch";
    fs::create_directories(folder);
    std::vector<Json> items;
    for (int i = 0; i < kItems; ++i) {
      Json figures = Json::array();
      for (int f = 0; f < kFigures; ++f) {
        figures.push_back(figure_url(i, f));
        urls.push_back(figure_url(i, f));
      }
      items.push_back(Json{{"id", fmt::format("US{}B2", 1000000 + i)}, {"image_urls", figures}});
    }
    for (int f = 0; f < kFigures; ++f) {
      std::string url = figure_url(kItems - 1, f);
      requested.push_back("http" + url.substr(5) + "?sig=1");
    }
    if (!documents::write_document_fetch_manifest(folder, items)) throw std::runtime_error("manifest not written");
  }
  ~Manifest() { fs::remove_all(dir); }
};

const Manifest& manifest() {
  static const Manifest instance;
  return instance;
}

void MatchFiftyUrls(benchmark::State& state) {
  const auto& m = manifest();
  for (auto _ : state) {
    auto match = documents::maybe_find_manifest_item_for_image_urls(m.session, m.requested);
    if (!match || !*match || (*match)->positions.size() != static_cast<std::size_t>(kFigures))
      state.SkipWithError("no match");
    benchmark::DoNotOptimize(match);
  }
}

void IdentityFloor(benchmark::State& state) {
  const auto& m = manifest();
  for (auto _ : state) {
    for (const auto& url : m.urls) benchmark::DoNotOptimize(documents::image_url_identity(url));
  }
}

BENCHMARK(MatchFiftyUrls)->Unit(benchmark::kMillisecond);
BENCHMARK(IdentityFloor)->Unit(benchmark::kMillisecond);

}  // namespace
