#include "tools/files/read/read_completeness.hpp"

#include <string>

namespace ostrel::tools {

void insert_file_read_completeness(infra::Json& map, const FileReadCompleteness& completeness) {
  if (!map.is_object()) return;
  map["start_line"] = completeness.start_line;
  map["end_line"] = completeness.end_line;
  map["total_lines"] = completeness.total_lines;
  map["has_more"] = completeness.has_more;
  map["is_complete"] = !completeness.has_more;
}

void insert_usize_field(infra::Json& map, std::string_view key, std::uint64_t value) {
  if (map.is_object()) map[std::string(key)] = value;
}

void insert_string_field(infra::Json& map, std::string_view key, std::string_view text) {
  if (map.is_object()) map[std::string(key)] = std::string(text);
}

}  // namespace ostrel::tools
