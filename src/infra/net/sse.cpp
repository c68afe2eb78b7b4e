#include "infra/net/sse.hpp"

namespace ostrel::infra {

std::vector<std::string> take_sse_lines(std::string& buffer, std::string_view chunk) {
  std::vector<std::string> lines;
  // Bytes already buffered hold no LF, so the search starts at the new ones.
  std::size_t search_from = buffer.size();
  buffer.append(chunk);
  std::size_t line_start = 0;
  for (std::size_t lf = buffer.find('\n', search_from); lf != std::string::npos; lf = buffer.find('\n', line_start)) {
    std::size_t line_end = (lf > line_start && buffer[lf - 1] == '\r') ? lf - 1 : lf;
    lines.emplace_back(buffer, line_start, line_end - line_start);
    line_start = lf + 1;
  }
  buffer.erase(0, line_start);
  return lines;
}

std::vector<SseEvent> SseSplitter::feed(std::string_view bytes) {
  std::vector<SseEvent> events;
  for (const std::string& line : take_sse_lines(buffer_, bytes)) take_line(line, events);
  return events;
}

std::optional<SseEvent> SseSplitter::finish() {
  if (!has_data_) return std::nullopt;
  SseEvent event{std::move(event_), std::move(data_), last_id_};
  event_.clear();
  data_.clear();
  has_data_ = false;
  return event;
}

void SseSplitter::take_line(std::string_view line, std::vector<SseEvent>& out) {
  if (at_stream_start_) {
    // A byte-order mark may open the stream; it is not part of the first line.
    at_stream_start_ = false;
    if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
  }
  if (line.empty()) {
    if (has_data_) {
      out.push_back(SseEvent{std::move(event_), std::move(data_), last_id_});
      data_.clear();
      has_data_ = false;
    }
    event_.clear();
    return;
  }
  if (line.front() == ':') return;  // a comment, often a keep-alive
  std::string_view field = line;
  std::string_view value;
  if (auto colon = line.find(':'); colon != std::string_view::npos) {
    field = line.substr(0, colon);
    value = line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
  }
  if (field == "data") {
    if (has_data_) data_ += '\n';
    data_ += value;
    has_data_ = true;
  } else if (field == "event") {
    event_ = value;
  } else if (field == "id") {
    if (value.find('\0') == std::string_view::npos) last_id_ = std::string(value);
  }
}

}  // namespace ostrel::infra
