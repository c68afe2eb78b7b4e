/*
 * Wraps a fully read text and its line count in the common result shape.
 */
#include "tools/files/read/whole_text_result.hpp"

#include <algorithm>

#include "infra/text/utf8.hpp"
#include "tools/files/read/read_completeness.hpp"

namespace ostrel::tools {

infra::Json whole_text_result(const std::filesystem::path& path, std::string_view kind, std::string text) {
  std::uint64_t lines = count_text_lines(text);
  infra::Json result = infra::Json::object();
  result["file_path"] = infra::path_text(path);
  result["file_type"] = std::string(kind);
  result["content_kind"] = std::string(kind);
  result["lines"] = lines;
  // Copied here because the next line moves text away; swapping the two would leave this field
  // without the text.
  result["extracted_text"] = text;
  result["content"] = std::move(text);
  // Empty text gives 0 to 0 of 0, three lines give 1 to 3 of 3.
  insert_file_read_completeness(result, {.start_line = lines > 0 ? 1u : 0u, .end_line = lines, .total_lines = lines});
  return result;
}

}  // namespace ostrel::tools
