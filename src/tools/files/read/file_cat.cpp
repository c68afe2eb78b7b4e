#include "tools/files/read/file_cat.hpp"

#include <optional>
#include <string_view>
#include <system_error>

#include <fmt/core.h>

#include "tools/files/confined_open.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "documents/attachment_types.hpp"
#include "documents/pdf_text.hpp"
#include "tools/files/office/docx_reader.hpp"
#include "tools/files/read/file_lines.hpp"
#include "tools/files/io_error_text.hpp"
#include "tools/files/read/read_completeness.hpp"
#include "tools/files/write/size_limits.hpp"

namespace ostrel::tools {
namespace {

std::optional<std::string_view> image_mime(std::string_view extension) {
  if (extension == "png") return "image/png";
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  if (extension == "gif") return "image/gif";
  if (extension == "bmp") return "image/bmp";
  if (extension == "webp") return "image/webp";
  return std::nullopt;
}

std::expected<infra::Json, std::string> image_result(const std::filesystem::path& path, std::string_view mime) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected(io_error_text(ec));
  infra::Json result = infra::Json::object();
  result["path"] = infra::path_text(path);
  result["type"] = "image";
  result["content_kind"] = "image";
  result["mime"] = std::string(mime);
  result["size"] = size;
  result["inline_data"] = false;
  result["note"] = "Image binary omitted to avoid oversized requests. Use the file path directly.";
  return result;
}

std::expected<infra::Json, std::string> pdf_result(const std::filesystem::path& path) {
  auto text = documents::pdf_text::extract_pdf_text(path);
  if (!text) return std::unexpected(fmt::format("PDF extraction failed: {}", text.error()));
  std::uint64_t lines = count_text_lines(*text);
  infra::Json result = infra::Json::object();
  result["path"] = infra::path_text(path);
  result["type"] = "pdf";
  result["content_kind"] = "pdf";
  result["lines"] = lines;
  result["content"] = std::move(*text);
  insert_file_read_completeness(result, {.start_line = lines > 0 ? 1u : 0u, .end_line = lines, .total_lines = lines});
  return result;
}

// The file's lines from the first, as many as the read window holds, byte
// for byte; every line is read, to count them and check their UTF-8.
std::expected<infra::Json, std::string> text_result(const std::filesystem::path& path) {
  std::string content;
  std::error_code ec;
  content.reserve(std::min<std::uint64_t>(std::filesystem::file_size(path, ec), files_read_window_bytes));
  std::uint64_t lines = 0;
  std::uint64_t returned = 0;
  bool cut = false;
  auto read = for_each_file_line(path, [&](std::string_view line) {
    ++lines;
    if (cut) return;
    const std::uint64_t room = files_read_window_bytes - content.size();
    if (line.size() > room) {
      cut = true;
      if (!content.empty()) return;
    }
    content.append(cut_to_window(line, room));
    ++returned;
  });
  if (!read) return std::unexpected(std::move(read.error()));
  infra::Json result = infra::Json::object();
  result["path"] = infra::path_text(path);
  result["type"] = "text";
  result["content_kind"] = "text";
  result["lines"] = returned;
  result["size"] = content.size();
  result["content"] = std::move(content);
  insert_file_read_completeness(
      result, {.start_line = returned > 0 ? 1u : 0u, .end_line = returned, .total_lines = lines, .has_more = cut});
  return result;
}

}  // namespace

std::expected<infra::Json, std::string> fs_cat(const std::filesystem::path& path) {
  if (!metadata_readable(path)) return std::unexpected(fmt::format("File not found: {}", infra::path_text(path)));
  std::string extension = documents::document_text::supported_attachment_extension(path);
  if (auto mime = image_mime(extension)) return image_result(path, *mime);
  if (extension == "pdf") return pdf_result(path);
  if (extension == "docx") return read_docx(path);
  return text_result(path);
}

}  // namespace ostrel::tools
