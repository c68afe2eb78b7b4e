#pragma once
// Streaming a text file line by line for the windowed reads. A line is the
// text between line feeds: a final line without one counts, a trailing line
// feed opens no new line, and a carriage return directly before a line feed
// belongs to the line ending. Every line must be valid UTF-8.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "documents/registry.hpp"

namespace ostrel::tools {

// The same split over text held in memory (no UTF-8 check): the documents' one counter.
using documents::registry::count_text_lines;

// Calls `on_line` for each line, in order, with its line ending as stored
// (the view lives only for the call). Fails with the I/O error's text, or
// "stream did not contain valid UTF-8" at the first invalid line, after the
// lines before it were passed on; a file past FILES_READ_MAX_BYTES fails
// before its first line, or once the bytes read pass it (a file that grows
// meanwhile).
std::expected<void, std::string> for_each_file_line(const std::filesystem::path& path,
                                                    const std::function<void(std::string_view)>& on_line);

// A line without its line feed and the carriage return before it, or a
// final line without its carriage return.
std::string_view without_line_ending(std::string_view line);

// The part of `line` that fits in `room` bytes: all of it, or its first
// bytes cut at a character boundary.
std::string_view cut_to_window(std::string_view line, std::uint64_t room);

// Whether the path's metadata can be read (following symbolic links).
bool metadata_readable(const std::filesystem::path& path);


}  // namespace ostrel::tools
