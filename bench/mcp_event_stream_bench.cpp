// The streamable-HTTP MCP client's event-stream reader on a 16 MiB answer of
// 10,000 events (progress notifications, then the response with the request's
// id), fed in 4 KiB chunks as a socket hands them over, beside a plain memchr
// split of the same bytes into lines as the floor. Goal: at least 200 MB/s.
// Reports the stream's bytes per second.
//
// Figures (15 cores of an AMD EPYC shared with other builds, load 32,
// RelWithDebInfo, 5 runs each): the reader median 1.45 GB/s (mean 1.49 GB/s),
// the memchr floor median 10.2 GB/s. The reader checks every line as UTF-8
// and parses only the payloads that can change the answer (the first one, and
// any holding the request's id), so the notifications cost their line cutting.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "mcp/mcp_stream_http/mcp_stream_http_client.hpp"

namespace {

constexpr std::size_t stream_bytes = 16u << 20;
constexpr std::size_t event_count = 10000;
constexpr std::size_t chunk_bytes = 4096;

// Events of about 1.6 KiB each: progress notifications with a text message,
// the last one the response.
std::string make_stream() {
  const std::size_t event_bytes = stream_bytes / event_count;
  std::string stream;
  stream.reserve(stream_bytes + event_bytes);
  for (std::size_t i = 0; i + 1 < event_count; ++i) {
    std::string head = fmt::format(
        R"(data: {{"jsonrpc":"2.0","method":"notifications/progress","params":{{"progressToken":"t","progress":{},"message":")",
        i);
    const std::string tail = "\"}}\n\n";
    std::string filler(event_bytes - head.size() - tail.size(), 'x');
    for (std::size_t at = 40; at < filler.size(); at += 41) filler[at] = ' ';
    stream += head + filler + tail;
  }
  stream += R"(data: {"jsonrpc":"2.0","id":"req-bench","result":{"content":[{"type":"text","text":"done"}]}})"
            "\n\n";
  return stream;
}

std::vector<std::string_view> chunks_of(const std::string& stream) {
  std::vector<std::string_view> chunks;
  for (std::size_t at = 0; at < stream.size(); at += chunk_bytes)
    chunks.push_back(std::string_view(stream).substr(at, chunk_bytes));
  return chunks;
}

void BM_McpEventStreamReader(benchmark::State& state) {
  const std::string stream = make_stream();
  const auto chunks = chunks_of(stream);
  for (auto _ : state) {
    ostrel::mcp::McpEventStreamReader reader("req-bench", "tools/call");
    for (auto chunk : chunks)
      if (!reader.feed(chunk)) state.SkipWithError("the reader refused the stream");
    auto payload = reader.finish();
    if (!payload || !payload->contains("result")) state.SkipWithError("the response was not chosen");
    benchmark::DoNotOptimize(payload);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

// The floor: lines found with memchr, the unfinished tail carried over.
void BM_MemchrLineSplit(benchmark::State& state) {
  const std::string stream = make_stream();
  const auto chunks = chunks_of(stream);
  for (auto _ : state) {
    std::string pending;
    std::size_t lines = 0;
    for (auto chunk : chunks) {
      const char* at = chunk.data();
      const char* end = chunk.data() + chunk.size();
      while (const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at))) {
        const char* line_end = static_cast<const char*>(found);
        pending.append(at, line_end);
        benchmark::DoNotOptimize(pending.data());
        pending.clear();
        ++lines;
        at = line_end + 1;
      }
      pending.append(at, end);
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

BENCHMARK(BM_McpEventStreamReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemchrLineSplit)->Unit(benchmark::kMillisecond);

}  // namespace
