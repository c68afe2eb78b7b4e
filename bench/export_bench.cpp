// The chat export over a generated session of 500 replies (about 2 MB of
// transcript with 2,000 source lines). Each case is timed beside its floor,
// cmark-gfm rendering the same text to HTML, in the same run:
// - ShareableReport: the report Markdown of the transcript; goal within 4x the
//   render of the transcript.
// - DocumentParse: the export document of that report; goal within 2x the
//   render of the report.
// - ReportPage: the HTML page of the report; goal within 1.5x the render of
//   the report.
// - DocxWithPictures: the Word file of the report with 20 PNG pictures of
//   1600x1200; goal within 3x DocxZipFloor, libzip zipping the same XML parts
//   and PNG bytes alone.
// - MarkdownDocumentRoad: `export_report` for the markdown kind over the same
//   session (chat.md rewritten and read back, report, parse, write); goal within
//   5x RenderTranscriptAndWrite, the render of the transcript plus one atomic
//   write of the result.
// - ImageAssets: the picture step of a document with 50 web images of 200 KB
//   served by a loopback double; goal within 1.5x ImageGetsFloor, 50 plain GETs
//   of the same files made 8 at a time with infra::http_send alone.
#include <benchmark/benchmark.h>

#include <string>

#include <png.h>

#include <cstring>

#include "export/docx/docx_package.hpp"
#include "export/docx/export_docx.hpp"
#include "export/export_assets.hpp"
#include "export/export_command.hpp"
#include "export/export_document.hpp"
#include "export/export_report_page.hpp"
#include "export/shareable_report.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/text/markdown.hpp"
#include "runtime/session_store.hpp"
#include "infra/config/environment.hpp"
#include "infra/net/http_client.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_home.hpp"

#include <atomic>
#include <thread>

namespace {

using namespace ostrel::chat_export;

std::string generated_reply(int n) {
  std::string reply = "Let me look into that.\n\n# Finding " + std::to_string(n) + "\n\n";
  for (int p = 0; p < 18; ++p) {
    reply += "The market moved in step with the survey [S1], while the second source [S2] shows a lag of two weeks "
             "in the northern regions and a steady trend elsewhere, as **expected** for the season [S3].\n\n";
  }
  reply += "| region | change |\n|---|---|\n| north | +4% |\n| south | -1% |\n\n";
  reply += "- first point with `code`\n- second point [S4]\n\n";
  reply += "## Sources\n\n";
  for (int s = 1; s <= 4; ++s) {
    reply += "- [S" + std::to_string(s) + "] Survey " + std::to_string((n + s) % 50) + ", \"Market study\", https://data" +
             std::to_string((n + s) % 50) + ".example/report/" + std::to_string(s) + ", locator: p. " +
             std::to_string(s) + ", retrieved_at: 2026-01-0" + std::to_string(s) + "\n";
  }
  return reply;
}

const std::string& transcript() {
  static const std::string text = [] {
    std::string out = "# Market study\n\nSession ID: bench\nCreated: 2026-01-05 10:00:00\nLast Updated: x\n\n---\n\n";
    for (int n = 0; n < 500; ++n) {
      out += "## [USER]\n\nWhat about part " + std::to_string(n) + "?\n\n";
      out += "## [ASSISTANT]\n\n" + generated_reply(n) + "\n\n";
    }
    return out;
  }();
  return text;
}

// The transcript's messages as the interface would send them.
std::vector<ostrel::app::ChatMessageInput> messages() {
  std::vector<ostrel::app::ChatMessageInput> out;
  for (int n = 0; n < 500; ++n) {
    out.push_back({"user", "What about part " + std::to_string(n) + "?", {}});
    out.push_back({"assistant", generated_reply(n), {}});
  }
  return out;
}

const std::string& report() {
  static const std::string text = build_chat_shareable_report_markdown(transcript()).value();
  return text;
}

void BM_RenderTranscriptHtml(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(ostrel::infra::render_markdown_html(transcript(), ostrel::infra::MarkdownFlavor::export_document));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * transcript().size()));
}

void BM_ShareableReport(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(build_chat_shareable_report_markdown(transcript()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * transcript().size()));
}

void BM_RenderReportHtml(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(ostrel::infra::render_markdown_html(report(), ostrel::infra::MarkdownFlavor::export_document));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * report().size()));
}

void BM_DocumentParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parse_export_document(report()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * report().size()));
}

void BM_ReportPage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(render_export_report_html(report(), std::nullopt));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * report().size()));
}

void BM_RenderTranscriptAndWrite(benchmark::State& state) {
  ostrel::test::TempHome home;
  const auto target = home.path() / "floor.html";
  for (auto _ : state) {
    std::string html = ostrel::infra::render_markdown_html(transcript(), ostrel::infra::MarkdownFlavor::export_document);
    if (!ostrel::infra::write_file_atomic(target, html)) state.SkipWithError("write failed");
  }
}

void BM_MarkdownDocumentRoad(benchmark::State& state) {
  ostrel::test::TempHome home;
  ostrel::runtime::SessionStore store;
  ostrel::app::ExportReportRequest request;
  request.session_id = "bench-export";
  request.session_title = "Market study";
  request.messages = messages();
  request.format = "markdown";
  request.preferred_filename = "bench";
  for (auto _ : state) {
    auto response = ostrel::chat_export::export_report_impl(store, request);
    if (response.status != "exported") state.SkipWithError(response.reason.value_or("failed").c_str());
    state.PauseTiming();
    std::filesystem::remove(*response.file_path);
    state.ResumeTiming();
  }
}

std::string photo_png(std::uint32_t width, std::uint32_t height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>((i * 7 + i / 4801) & 0xFF);
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

const ExportDocument& document_with_pictures() {
  static const ExportDocument document = [] {
    ExportDocument parsed = parse_export_document(report()).value();
    const std::string png = photo_png(1600, 1200);
    for (int i = 0; i < 20; ++i) {
      parsed.blocks.push_back({ExportImage{"Figure " + std::to_string(i), "figure.png", png}});
    }
    return parsed;
  }();
  return document;
}

void BM_DocxWithPictures(benchmark::State& state) {
  for (auto _ : state) {
    auto bytes = build_export_document_docx_bytes(document_with_pictures());
    if (!bytes) state.SkipWithError(bytes.error().c_str());
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_DocxZipFloor(benchmark::State& state) {
  const DocxParts parts = build_export_docx_parts(document_with_pictures());
  for (auto _ : state) benchmark::DoNotOptimize(pack_docx(parts));
}

}  // namespace

// 50 images of 200 KB on a loopback double the asset rule admits.
struct ImageDouble {
  ostrel::test::LoopbackServer server;
  std::vector<std::string> urls;
  ImageDouble() {
    ostrel::infra::set_environment_value("OSTREL_TEST_ALLOW_LOOPBACK_FETCH", "1");
    const std::string bytes(200 * 1024, 'i');
    for (int i = 0; i < 50; ++i) {
      const std::string path = "/img/" + std::to_string(i) + ".png";
      server.reply_status("GET", path, 200, bytes, "image/png");
      urls.push_back(server.base_url() + path);
    }
  }
};

void BM_ImageAssets(benchmark::State& state) {
  static ImageDouble double_;
  ExportImageRoots roots{.session_dir = "/nonexistent-session"};
  for (auto _ : state) {
    ExportDocument document{.title = "t"};
    for (const auto& url : double_.urls) document.blocks.push_back({ExportImage{.src = url}});
    auto done = resolve_export_document_assets(document, roots);
    benchmark::DoNotOptimize(done);
  }
}

void BM_ImageGetsFloor(benchmark::State& state) {
  static ImageDouble double_;
  for (auto _ : state) {
    std::atomic<std::size_t> next = 0;
    std::vector<std::jthread> workers;
    for (int w = 0; w < 8; ++w)
      workers.emplace_back([&] {
        for (std::size_t i; (i = next++) < double_.urls.size();) {
          auto response = ostrel::infra::http_send({.url = double_.urls[i]});
          benchmark::DoNotOptimize(response);
        }
      });
  }
}

BENCHMARK(BM_ImageAssets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageGetsFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocxWithPictures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocxZipFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderTranscriptAndWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkdownDocumentRoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderTranscriptHtml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShareableReport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderReportHtml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentParse)->Unit(benchmark::kMillisecond);
