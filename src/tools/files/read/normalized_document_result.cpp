#include "tools/files/read/normalized_document_result.hpp"

#include "infra/text/utf8.hpp"

namespace ostrel::tools {

void annotate_normalized_document_result(infra::Json& result, const std::filesystem::path& document,
                                         const documents::document_text::NormalizedDocumentArtifact& artifact) {
  if (!result.is_object()) return;
  const std::string path_text = infra::utf8_sanitize(document.native());
  if (auto matches = result.find("matches"); matches != result.end() && matches->is_array()) {
    for (infra::Json& match : *matches) {
      if (match.is_object() && match.contains("file")) match["file"] = path_text;
    }
  }
  result["path"] = path_text;
  result["type"] = "document";
  result["content_kind"] = artifact.content_kind;
  result["original_type"] = artifact.original_type;
  result["normalized"] = artifact.normalized;
  result["extraction_mode"] = artifact.extraction_mode;
  result["extraction_status"] = artifact.extraction_status;
  result["normalized_read_target"] = infra::utf8_sanitize(artifact.normalized_read_target.native());
  result["document_line_count"] = artifact.line_count;
  result["document_char_count"] = artifact.char_count;
  result["cache_hit"] = artifact.cache_hit;
  result["sections"] = artifact.sections;
}

}  // namespace ostrel::tools
