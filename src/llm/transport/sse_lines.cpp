#include "llm/transport/sse_lines.hpp"

namespace ostrel::llm {

std::expected<std::vector<std::string>, std::string> drain_sse_lines(infra::SseLineBuffer& line_buffer,
                                                                     std::string_view chunk) {
  auto lines = infra::take_utf8_sse_lines(line_buffer, chunk);
  if (!lines) return std::unexpected("Stream contains invalid UTF-8 data: " + lines.error());
  return lines;
}

}  // namespace ostrel::llm
