// A 50 MB remote preview from a loopback HTTPS double: the whole command body
// (download into one buffer, session, window) beside Debian's curl fetching
// the same URL to /dev/null in the same loop. The peak resident size grown by
// the first preview is reported beside the document's size.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <thread>

#include <fmt/core.h>

#include "infra/config/environment.hpp"
#include "shell/app_handle.hpp"
#include "shell/document_preview/remote_preview.hpp"
#include "support/https_image_double.hpp"
#include "support/loopback_server.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;

// A decimal 50,000,000 bytes, while the handler's block is a binary 1,048,576, so the body is 47
// full blocks and a last one of 716,928 bytes.
constexpr std::size_t kBytes = 50 * 1000 * 1000;

// The kernel keeps this figure as a high-water mark that never falls, so the difference of two
// readings is growth of the peak, not memory in use. Linux gives it in kilobytes.
long peak_resident_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Member order matters: `host` is built from `main`, so `main` must be declared before it. The
// environment is set before the server and before any preview runs.
struct Fixture {
  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "ostrel-remote-preview-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) dir = pattern;
    infra::set_environment_value("HOME", dir.string());
    identity = test::make_loopback_tls_identity(dir, "DNS:*.preview.localhost");
    infra::set_environment_value("OSTREL_TEST_CA_FILE", identity.certificate_file);
    infra::set_environment_value("OSTREL_REMOTE_PREVIEW_DOMAINS", "preview.localhost");
    server = std::make_unique<test::LoopbackServer>(identity);
    server->handle("GET", "/large.pdf", [](const httplib::Request&, httplib::Response& r) {
      static const std::string block(1 << 20, 'p');
      // The server calls this again with a growing offset until kBytes are sent; the min keeps the
      // last write from passing the end. The block is static, so it outlives the handler's return.
      r.set_content_provider(kBytes, "application/pdf", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        return sink.write(block.data(), std::min(block.size(), kBytes - offset));
      });
    });
    // The port is known once the server exists, and the host name must fall under the
    // certificate's wildcard and the preview domain set above.
    url = fmt::format("https://docs.preview.localhost:{}/large.pdf", server->port());
    app.window_host = host;
    host->add_window("main");
    app.windows.set_page_base("http://127.0.0.1:1/");
    // The executor gets its own thread because the benchmark thread is busy inside the preview
    // call. It starts last, when everything else is in place.
    main_thread = std::thread([this] { main.run(); });
  }
  // The executor must stop and its thread be joined before the members go, since destroying a
  // joinable std::thread ends the process. `dir` is empty if mkdtemp failed, and then nothing is
  // removed.
  ~Fixture() {
    main.stop();
    main_thread.join();
    server.reset();
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  fs::path dir;
  test::TlsIdentity identity;
  std::unique_ptr<test::LoopbackServer> server;
  std::string url;
  shell::MainExecutor main;
  std::shared_ptr<shell::HeadlessWindowHost> host = std::make_shared<shell::HeadlessWindowHost>(main);
  shell::AppHandle app;
  shell::DocumentPreviewState previews;
  std::thread main_thread;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_RemotePreview(benchmark::State& s) {
  auto& f = fixture();
  // Read after the fixture is built, so the setup's memory is not counted as growth.
  long before = peak_resident_kb();
  bool first = true;
  for (auto _ : s) {
    auto answer = shell::open_remote_document_preview_impl(f.app, f.previews, {.url = f.url});
    if (!answer) s.SkipWithError(answer.error().c_str());
    if (first) {
      // Kilobytes become bytes and then multiples of the document: a growth of 100,000 kB gives
      // 102,400,000 / 50,000,000, about 2.05.
      s.counters["peak_growth_per_document"] = static_cast<double>(peak_resident_kb() - before) * 1024.0 / kBytes;
      first = false;
    }
  }
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * kBytes));
}

void BM_CurlToDevNull(benchmark::State& s) {
  auto& f = fixture();
  std::string command = fmt::format("curl -s --cacert '{}' -o /dev/null '{}'", f.identity.certificate_file, f.url);
  for (auto _ : s) {
    if (std::system(command.c_str()) != 0) s.SkipWithError("curl failed");
  }
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * kBytes));
}

BENCHMARK(BM_RemotePreview)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time is needed here because curl works in a child process, which this thread's CPU time
// would leave out.
BENCHMARK(BM_CurlToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
