#include "infra/net/sse.hpp"

#include <algorithm>

#include "infra/text/utf8.hpp"

namespace ostrel::infra {
namespace {

// The first CR or LF at or after `from`: two vectorised searches rather than
// one set lookup per byte.
std::size_t next_line_end(std::string_view bytes, std::size_t from) {
  if (from >= bytes.size()) return std::string_view::npos;
  std::string_view rest = bytes.substr(from);
  const std::size_t lf = rest.find('\n');
  const std::size_t cr = rest.substr(0, lf).find('\r');
  const std::size_t end = cr != std::string_view::npos ? cr : lf;
  return end == std::string_view::npos ? end : from + end;
}

// The one line cutter: appends `chunk`, hands each complete line (without its
// CR LF, LF or CR) to `take`, and stops early when `take` returns false. Only
// the bytes of lines handed over leave the buffer, so after an early stop it
// may hold complete lines: `buffered_may_hold_ends` says whether to look for
// line ends in the bytes buffered before this call. A CR that is the last byte
// so far ends its line at once; a LF arriving next is skipped with it.
template <class TakeLine>
void cut_sse_lines(SseLineBuffer& buffer, std::string_view chunk, bool buffered_may_hold_ends, TakeLine take) {
  std::string& bytes = buffer.pending;
  std::size_t search_from = buffered_may_hold_ends ? 0 : bytes.size();
  bytes.append(chunk);
  std::size_t line_start = 0;
  if (buffer.after_cr && !bytes.empty()) {
    if (bytes.front() == '\n') line_start = 1;
    buffer.after_cr = false;
  }
  for (std::size_t end = next_line_end(bytes, std::max(search_from, line_start)); end != std::string::npos;
       end = next_line_end(bytes, line_start)) {
    std::string_view line(bytes.data() + line_start, end - line_start);
    std::size_t next = end + 1;
    bool ends_with_cr = false;
    if (bytes[end] == '\r') {
      if (next == bytes.size())
        ends_with_cr = true;
      else if (bytes[next] == '\n')
        ++next;
    }
    line_start = next;
    buffer.after_cr = ends_with_cr;
    if (!take(line)) break;
  }
  bytes.erase(0, line_start);
}

}  // namespace

std::vector<std::string> take_sse_lines(SseLineBuffer& buffer, std::string_view chunk) {
  std::vector<std::string> lines;
  // This cutter never stops early: what it leaves holds no line end.
  cut_sse_lines(buffer, chunk, false, [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  return lines;
}

std::expected<std::vector<std::string>, std::string> take_utf8_sse_lines(SseLineBuffer& buffer,
                                                                         std::string_view chunk) {
  std::vector<std::string> lines;
  auto count = take_utf8_sse_lines_into(buffer, chunk, lines);
  if (!count) return std::unexpected(std::move(count.error()));
  lines.resize(*count);
  return lines;
}

std::expected<std::size_t, std::string> take_utf8_sse_lines_into(SseLineBuffer& buffer, std::string_view chunk,
                                                                  std::vector<std::string>& lines) {
  std::size_t count = 0;
  std::optional<Utf8Fault> fault;
  // An invalid line stops the cut and leaves the lines after it buffered.
  cut_sse_lines(buffer, chunk, true, [&](std::string_view line) {
    fault = first_utf8_fault(line);
    if (fault) return false;
    if (count < lines.size())
      lines[count].assign(line);
    else
      lines.emplace_back(line);
    ++count;
    return true;
  });
  if (fault) return std::unexpected(describe_utf8_fault(*fault));
  return count;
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
