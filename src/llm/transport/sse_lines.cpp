/*
 * Feeds a streamed chunk to the line buffer and gives back the lines it completes, either in a
 * fresh list or in the caller's reused texts, with one fixed prefix on decoding errors.
 */
#include "llm/transport/sse_lines.hpp"

namespace ostrel::llm {

std::expected<std::vector<std::string>, std::string> drain_sse_lines(infra::SseLineBuffer& line_buffer,
                                                                     std::string_view chunk) {
  std::vector<std::string> lines;
  auto count = drain_sse_lines_into(line_buffer, chunk, lines);
  if (!count) return std::unexpected(std::move(count.error()));
  // The count, not the list's size, says how many texts are lines.
  lines.resize(*count);
  return lines;
}

std::expected<std::size_t, std::string> drain_sse_lines_into(infra::SseLineBuffer& line_buffer, std::string_view chunk,
                                                             std::vector<std::string>& lines) {
  auto count = infra::take_utf8_sse_lines_into(line_buffer, chunk, lines);
  if (!count) return std::unexpected("Stream contains invalid UTF-8 data: " + count.error());
  return count;
}

}  // namespace ostrel::llm
