#pragma once
// Cutting a model's streamed body into server-sent-event lines as text. The
// loop owns the line buffer for one response; after every successful call it
// holds only the bytes after the last line end (CR LF, LF or a CR alone). Fields ("data:", "event:")
// are the loop's to read.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "infra/net/sse.hpp"

namespace ostrel::llm {

// Appends `chunk` and returns the complete lines (an empty line is an empty
// text). A complete line that is not valid UTF-8 fails the call with
// "Stream contains invalid UTF-8 data: <decoder's description>"; the lines cut
// before it in this call are dropped, the bytes after its line end stay.
// A character split between two chunks decodes once its line is complete.
std::expected<std::vector<std::string>, std::string> drain_sse_lines(infra::SseLineBuffer& line_buffer,
                                                                     std::string_view chunk);
// The same into the first texts of `lines`, reusing their storage; answers
// how many of them are lines now.
std::expected<std::size_t, std::string> drain_sse_lines_into(infra::SseLineBuffer& line_buffer, std::string_view chunk,
                                                             std::vector<std::string>& lines);

}  // namespace ostrel::llm
