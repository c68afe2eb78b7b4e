// Fuzzes the cutting of a streamed model body into text lines. The input's
// first byte chooses how the rest is cut into chunks; every cut must give the
// lines the stream loops rely on: complete, free of CR and LF, valid UTF-8, and the
// same lines as the whole body cut at once.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "infra/net/sse.hpp"
#include "infra/text/utf8.hpp"
#include "llm/transport/sse_lines.hpp"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned step = data[0];
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

  ostrel::infra::SseLineBuffer buffer;
  std::vector<std::string> lines;
  bool failed = false;
  std::size_t chunk_index = 0;
  for (std::size_t pos = 0; pos < body.size(); ++chunk_index) {
    const std::size_t length = 1 + (step * 7 + chunk_index * 13) % 23;
    std::string_view chunk = body.substr(pos, length);
    pos += chunk.size();
    auto cut = ostrel::llm::drain_sse_lines(buffer, chunk);
    if (!cut) {
      check(cut.error().starts_with("Stream contains invalid UTF-8 data: "));
      failed = true;
      continue;  // the loop would end here; the buffer must stay usable anyway
    }
    check(buffer.pending.find_first_of("\r\n") == std::string::npos);
    for (const std::string& line : *cut) {
      check(line.find_first_of("\r\n") == std::string::npos);
      check(!ostrel::infra::first_utf8_fault(line).has_value());
      lines.push_back(line);
    }
  }
  if (!failed) {
    ostrel::infra::SseLineBuffer whole_buffer;
    check(ostrel::infra::take_sse_lines(whole_buffer, body) == lines);
    check(whole_buffer.pending == buffer.pending && whole_buffer.after_cr == buffer.after_cr);
  }
  return 0;
}
