// The local page reader's conversion of a generated 5 MB HTML page (20,000
// paragraphs with links, a 2,000-row table, nested lists) beside Debian's
// html2text -utf8 converting the same file in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include <fmt/core.h>

#include "infra/files/atomic_file.hpp"
#include "infra/text/charset.hpp"
#include "tools/web_fetch/page_reader.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;

// Builds the page from counters alone, so each run converts identical input.
std::string generated_page() {
  std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Bench page</title></head><body>"
                     "<nav><a href=\"/\">Home</a></nav><main><h1>Bench page</h1>";
  for (int n = 0; n < 20000; ++n) {
    // Holds at n = 0, 500, ... 19500, which gives 40 headings, Part 0 to Part 39.
    if (n % 500 == 0) html += fmt::format("<h2>Part {}</h2>", n / 500);
    html += fmt::format(
        "<p>Paragraph {} tells of <a href=\"/docs/item-{}.html\">item {}</a> and its <strong>flow</strong> "
        "through the <em>valve</em>, with a note on <code>open()</code> and more plain words to read.</p>\n",
        n, n, n);
  }
  html += "<table><tr><th>Row</th><th>Name</th><th>Value</th></tr>";
  // The last cell carries a literal bar: row 2 reads "6 | 14", text that looks like a column
  // border in a Markdown table.
  for (int n = 0; n < 2000; ++n) html += fmt::format("<tr><td>{}</td><td>Name {}</td><td>{} | {}</td></tr>\n", n, n, n * 3, n * 7);
  html += "</table>";
  for (int list = 0; list < 200; ++list) {
    html += "<ul>";
    for (int item = 0; item < 5; ++item)
      html += fmt::format("<li>Item {}<ol><li>first</li><li>second <b>bold</b></li></ol></li>", item);
    html += "</ul>";
  }
  html += "</main></body></html>";
  return html;
}

struct Fixture {
  Fixture() {
    // mkdtemp writes the final name over the six X's in place, so the pattern must be a writable
    // string.
    std::string pattern = (fs::temp_directory_path() / "ostrel-page-reader-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) dir = pattern;
    html = generated_page();
    file = dir / "page.html";
    (void)infra::write_file_in_place(file, html);
  }
  ~Fixture() {
    std::error_code ec;
    // dir stays empty if mkdtemp failed, and then nothing is removed. The error_code overload
    // reports a failed removal without throwing out of the destructor.
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  fs::path dir;
  fs::path file;
  std::string html;
};

// Built on the first call and shared by both benchmarks. Each calls it before its loop, so
// generating and writing the page is not timed.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_PageReader5MB(benchmark::State& s) {
  auto& f = fixture();
  for (auto _ : s) {
    // Read anew in each iteration, because html2text also has to open and read the file every
    // time.
    auto bytes = infra::read_file_bytes(f.file);
    if (!bytes) s.SkipWithError("read failed");
    auto markdown = tools::tool_web_fetch::html_to_markdown(
        infra::decode_to_utf8(*bytes, tools::tool_web_fetch::html_meta_charset(*bytes)), "https://bench.example.test/page");
    benchmark::DoNotOptimize(markdown);
  }
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * f.html.size()));
}

void BM_Html2text5MB(benchmark::State& s) {
  auto& f = fixture();
  // The time includes the shell that std::system starts.
  const std::string command = fmt::format("html2text -utf8 '{}' > /dev/null", f.file.string());
  for (auto _ : s)
    if (std::system(command.c_str()) != 0) s.SkipWithError("html2text failed");
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * f.html.size()));
}

BENCHMARK(BM_PageReader5MB)->Unit(benchmark::kMillisecond)->UseRealTime();
// The conversion runs in a child process, whose work this process's own CPU time would miss; wall
// time on both keeps them comparable.
BENCHMARK(BM_Html2text5MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
