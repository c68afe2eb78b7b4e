#include "tools/files/read/document_text_seam.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <system_error>

#include <fmt/core.h>

#include "tools/files/confined_open.hpp"
#include "infra/files/path_status.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json.hpp"
#include "infra/text/utf8.hpp"
#include "documents/attachment_types.hpp"
#include "documents/pdf_text.hpp"
#include "documents/shadow_cache.hpp"
#include "tools/files/office/docx_reader.hpp"
#include "tools/files/office/excel_read_target.hpp"
#include "tools/files/office/excel_window.hpp"
#include "tools/files/read/file_lines.hpp"
#include "tools/files/io_error_text.hpp"
#include "tools/files/office/pptx_reader.hpp"

namespace ostrel::tools {

namespace fs = std::filesystem;
using infra::Json;

namespace {

struct Extracted {
  std::string text;
  std::string mode;
};

std::string document_error(const fs::path& path, std::string_view reason) {
  return fmt::format("DOCUMENT_TEXT_UNAVAILABLE: could not extract the text of '{}': {}",
                     infra::utf8_sanitize(path.native()), reason);
}


std::expected<Extracted, std::string> extract_text(const fs::path& path, const std::string& type) {
  if (type == "pdf") {
    auto text = documents::pdf_text::extract_pdf_text(path);
    if (!text) return std::unexpected(std::move(text.error()));
    return Extracted{std::move(*text), "text_extract"};
  }
  std::expected<Json, std::string> read = std::unexpected(std::string());
  if (type == "docx") {
    read = read_docx(path);
  } else if (type == "pptx") {
    read = read_pptx(path);
  } else if (is_excel_document_type(type)) {
    // A spreadsheet's text is its preview: the sheet list and the first rows of each sheet.
    read = read_excel_window(path, 0, 500);
  } else {
    auto bytes = read_tool_file(path);
    if (!bytes) return std::unexpected(tool_path_error_text(path, bytes.error()));
    return Extracted{infra::utf8_sanitize(*bytes), "plain_text"};
  }
  if (!read) return std::unexpected(read.error());
  auto content = read->find("content");
  if (content == read->end() || !content->is_string()) return std::unexpected(std::string("the reader returned no text"));
  return Extracted{content->get<std::string>(), fmt::format("{}_reader", type)};
  auto bytes = read_tool_file(path);
  if (!bytes) return std::unexpected(tool_path_error_text(path, bytes.error()));
  return Extracted{infra::utf8_sanitize(*bytes), "plain_text"};
}

std::optional<NormalizedDocumentArtifact> read_cached(const fs::path& text_path, const fs::path& record_path) {
  auto record_text = infra::read_file_bytes(record_path);
  auto text = infra::read_file_bytes(text_path);
  if (!record_text || !text) return std::nullopt;
  auto record = infra::json_parse(*record_text);
  if (!record || !record->is_object()) return std::nullopt;
  try {
    NormalizedDocumentArtifact artifact;
    artifact.text = std::move(*text);
    artifact.content_kind = record->at("content_kind").get<std::string>();
    artifact.original_type = record->at("original_type").get<std::string>();
    artifact.extraction_mode = record->at("extraction_mode").get<std::string>();
    artifact.extraction_status = record->at("extraction_status").get<std::string>();
    artifact.section_summaries = record->at("sections").get<std::vector<std::string>>();
    artifact.shadow_text_path = text_path;
    artifact.line_count = count_text_lines(artifact.text);
    artifact.char_count = infra::utf8_char_count(artifact.text);
    artifact.cache_hit = true;
    return artifact;
  } catch (const Json::exception&) {
    return std::nullopt;  // a damaged record is extracted again
  }
}

}  // namespace

std::expected<NormalizedDocumentArtifact, std::string> ensure_normalized_document(
    const fs::path& path, const std::optional<std::string>& original_type,
    const std::optional<std::string>& mime_type) {
  (void)mime_type;
  std::string type = documents::document_text::supported_attachment_extension(path);
  if (!documents::document_text::is_structured_document_extension(type) && original_type) {
    type = infra::ascii_lowercase(infra::trim_whitespace(*original_type));
  }
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) return std::unexpected(document_error(path, io_error_text(error)));

  auto dir = documents::document_text::shadow_cache_dir();
  if (!dir) return std::unexpected(document_error(path, dir.error()));
  const auto [text_path, record_path] = documents::document_text::shadow_cache_paths(
      *dir, documents::document_text::shadow_cache_key(path, size, infra::modified_at_ms(path), type));
  if (auto cached = read_cached(text_path, record_path)) return std::move(*cached);

  auto extracted = extract_text(path, type);
  if (!extracted) return std::unexpected(document_error(path, extracted.error()));
  NormalizedDocumentArtifact artifact{.text = std::move(extracted->text),
                                      .content_kind = "document",
                                      .original_type = type,
                                      .extraction_mode = extracted->mode,
                                      .extraction_status = "ok",
                                      .shadow_text_path = text_path};
  artifact.line_count = count_text_lines(artifact.text);
  artifact.char_count = infra::utf8_char_count(artifact.text);
  if (auto written = infra::write_file_atomic(text_path, artifact.text); !written) {
    return std::unexpected(document_error(path, written.error()));
  }
  const Json record{{"content_kind", artifact.content_kind},     {"original_type", artifact.original_type},
                    {"extraction_mode", artifact.extraction_mode}, {"extraction_status", artifact.extraction_status},
                    {"sections", artifact.section_summaries}};
  // The record comes last, so a text without its record is extracted again.
  if (auto written = infra::write_file_atomic(record_path, infra::json_dump(record)); !written) {
    return std::unexpected(document_error(path, written.error()));
  }
  return artifact;
}

}  // namespace ostrel::tools
