#pragma once
// Server-sent events: cuts a byte stream, arriving in pieces of any size, into
// lines and events. Lines end at CR LF, LF or a CR alone, as the event stream
// format allows (a CR at the end of one chunk and a LF at the start of the next
// are one line end). Field values lose one leading space, as the event
// stream format says; comments (lines starting with ':') and unknown fields are
// skipped. Bytes are passed through as they came (decoding is the caller's),
// except by take_utf8_sse_lines, which checks each line as strict UTF-8.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::infra {

struct SseEvent {
  std::string event;              // the "event" field; empty when the event had none
  std::string data;               // the "data" lines joined by "\n"
  std::optional<std::string> id;  // the last "id" seen on the stream, if any
};

// What a line cutter keeps between chunks: the bytes after the last line end,
// and whether that line end was a CR (a LF that follows belongs to it).
struct SseLineBuffer {
  std::string pending;
  bool after_cr = false;
};

// Appends `chunk` to `buffer` and returns the complete lines now in it, in
// order; only the bytes after the last line end stay pending.
std::vector<std::string> take_sse_lines(SseLineBuffer& buffer, std::string_view chunk);

// The same for a caller that needs text: each complete line is checked as
// strict UTF-8 in turn. A line that is not valid fails the call with the
// decoder's description (describe_utf8_fault); the lines cut before it in this
// call are dropped with it, and the bytes after its line end stay pending.
std::expected<std::vector<std::string>, std::string> take_utf8_sse_lines(SseLineBuffer& buffer,
                                                                         std::string_view chunk);
// The same into the first texts of `lines`, reusing their storage (a stream
// cuts thousands of lines); answers how many of them are lines now, the rest
// being spare.
std::expected<std::size_t, std::string> take_utf8_sse_lines_into(SseLineBuffer& buffer, std::string_view chunk,
                                                                  std::vector<std::string>& lines);

class SseSplitter {
 public:
  // The events completed by these bytes (an event ends at an empty line).
  std::vector<SseEvent> feed(std::string_view bytes);

  // At the end of the body: the event still being assembled, when it has a
  // data line (its closing empty line never came). An unfinished last line is
  // not part of it; see unfinished_line().
  std::optional<SseEvent> finish();

  // The bytes after the last line end, for diagnostics at the end of a stream.
  const std::string& unfinished_line() const { return buffer_.pending; }

 private:
  void take_line(std::string_view line, std::vector<SseEvent>& out);

  SseLineBuffer buffer_;
  std::string event_;
  std::string data_;
  bool has_data_ = false;
  std::optional<std::string> last_id_;
  bool at_stream_start_ = true;
};

}  // namespace ostrel::infra
