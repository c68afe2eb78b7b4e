#pragma once
// The window record every read result of the files tool carries: which lines
// (1-based, inclusive; both 0 when nothing was returned) of how many were
// returned, and whether any lie outside the window. Also the two small field
// setters the read results are built with.
#include <cstdint>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::tools {

struct FileReadCompleteness {
  std::uint64_t start_line = 0;
  std::uint64_t end_line = 0;
  std::uint64_t total_lines = 0;
  bool has_more = false;  // "is_complete" is always its negation
};

// Writes start_line, end_line, total_lines, has_more and is_complete into
// `map`, replacing keys of the same names. Does nothing to a non-object.
void insert_file_read_completeness(infra::Json& map, const FileReadCompleteness& completeness);

void insert_usize_field(infra::Json& map, std::string_view key, std::uint64_t value);
void insert_string_field(infra::Json& map, std::string_view key, std::string_view text);

}  // namespace ostrel::tools
