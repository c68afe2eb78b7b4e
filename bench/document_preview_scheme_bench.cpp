// Serving a 50 MB preview through the "document-preview" handler: GET of a
// local file (the answer carries the open file, sent in the transport's
// 256 KiB pieces, as the bridge sends it) beside a plain read() of the same
// file into one buffer, GET of a memory session, and HEAD, which answers from
// the session record alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "infra/config/environment.hpp"
#include "shell/document_preview/document_preview_scheme.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::shell;

// Decimal megabytes: 50,000,000 bytes, which is not a whole number of 256 KiB pieces.
constexpr std::size_t kBytes = 50 * 1000 * 1000;
// The piece the bridge reads of an open file at a time.
constexpr std::size_t kPieceBytes = 256 * 1024;

// Holds one file on disk and two sessions over the same bytes, one pointing at the file and one
// keeping them in memory, so the benchmarks differ in the way of serving and not in the content.
struct Fixture {
  Fixture() {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable string.
    std::string pattern = (fs::temp_directory_path() / "ostrel-preview-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) dir = pattern;
    ostrel::infra::set_environment_value("HOME", dir.string());
    pdf = dir / "large.pdf";
    std::string bytes(kBytes, 'p');
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file. The next statement relies on that, since fs::canonical needs an existing path.
    std::ofstream(pdf, std::ios::binary) << bytes;
    local_id = *register_session(state, PreviewFile{.file_name = "large.pdf",
                                                   .format = "pdf",
                                                   .mime = "application/pdf",
                                                   .content = LocalPreviewContent{fs::canonical(pdf)},
                                                   .size_bytes = kBytes});
    // Registered last because it moves `bytes` away; the file must already be written from them.
    memory_id = *register_session(
        state, PreviewFile{.file_name = "remote.pdf",
                           .format = "pdf",
                           .mime = "application/pdf",
                           .content = MemoryPreviewContent{std::make_shared<const std::string>(std::move(bytes))},
                           .source_kind = DocumentPreviewSourceKind::remote,
                           .size_bytes = kBytes});
  }
  ~Fixture() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  fs::path dir;
  fs::path pdf;
  DocumentPreviewState state;
  std::string local_id;
  std::string memory_id;
};

// Built on the first call and shared by all the benchmarks. Each of them calls it before its timed
// loop, so writing the 50 MB is not measured.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_PlainReadOfTheFile(benchmark::State& s) {
  auto& f = fixture();
  for (auto _ : s) {
    int fd = ::open(f.pdf.c_str(), O_RDONLY | O_CLOEXEC);
    // A fresh buffer is allocated and zeroed in each round, and that cost is part of the measured
    // time.
    std::string buffer(kBytes, '\0');
    std::size_t got = 0;
    // read() may return fewer bytes than asked for, so the loop goes on from `got` until the
    // buffer is full.
    while (got < kBytes) {
      auto n = ::read(fd, buffer.data() + got, kBytes - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buffer.data());
  }
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * kBytes));
}

void serve(benchmark::State& s, const std::string& id, const char* method) {
  auto& f = fixture();
  UriSchemeRequest request{.method = method, .url = "document-preview://" + id + "/content"};
  std::vector<char> piece(kPieceBytes);
  for (auto _ : s) {
    auto response = handle_document_preview_protocol(f.state, request);
    if (response.status != 200) s.SkipWithError("not served");
    benchmark::DoNotOptimize(response.body.data());
    // An answer without an open file ends its round here, so only the handler call is timed.
    if (!response.file) continue;
    for (std::uint64_t sent = 0; sent < response.file->length;) {
      // The last piece is shorter: 190 full pieces cover 49,807,360 bytes, and the 191st asks for
      // the remaining 192,640.
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), response.file->length - sent));
      // pread takes its offset from `sent` and leaves the descriptor's own position alone.
      const ssize_t got = ::pread(response.file->fd.get(), piece.data(), want, static_cast<off_t>(sent));
      if (got <= 0) {
        s.SkipWithError("the open file ended early");
        break;
      }
      sent += static_cast<std::uint64_t>(got);
      benchmark::DoNotOptimize(piece.data());
    }
  }
}

void BM_GetLocalFile(benchmark::State& s) {
  serve(s, fixture().local_id, "GET");
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * kBytes));
}
void BM_GetMemorySession(benchmark::State& s) {
  serve(s, fixture().memory_id, "GET");
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * kBytes));
}
// No byte count is set, since a HEAD answer carries no content to give a throughput for.
void BM_HeadLocalFile(benchmark::State& s) { serve(s, fixture().local_id, "HEAD"); }

BENCHMARK(BM_PlainReadOfTheFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetLocalFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetMemorySession)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeadLocalFile)->Unit(benchmark::kMicrosecond);

}  // namespace
