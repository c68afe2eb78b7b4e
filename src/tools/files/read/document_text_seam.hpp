#pragma once
// What the files tool takes of the documents service before it arrives: the
// normalised text of one local document, extracted into the shadow cache once
// per version (path, size, modification time) and reused afterwards. PDF text
// comes from the documents area's extractor; Word, PowerPoint and
// spreadsheets are read with the files tool's own Office readers; other files
// are taken as text.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::tools {

struct NormalizedDocumentArtifact {
  std::string text;
  std::string content_kind;   // "document"
  std::string original_type;  // "pdf", "docx", "pptx", ...
  std::string extraction_mode;
  std::string extraction_status;
  std::filesystem::path shadow_text_path;
  std::vector<std::string> section_summaries;
  std::uint64_t line_count = 0;
  std::uint64_t char_count = 0;
  bool normalized = true;
  bool cache_hit = false;
};

// A failure names the document and the reason.
std::expected<NormalizedDocumentArtifact, std::string> ensure_normalized_document(
    const std::filesystem::path& path, const std::optional<std::string>& original_type,
    const std::optional<std::string>& mime_type);

}  // namespace ostrel::tools
