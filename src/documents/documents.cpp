#include "documents/documents.hpp"

#include "infra/files/atomic_file.hpp"

namespace ostrel::documents {

DocumentScope resolve_document_scope(const std::vector<app::ChatMessageInput>&) { return {}; }

std::filesystem::path metadata_path_for(const std::filesystem::path& document) {
  std::filesystem::path path = document;
  return path.replace_extension("meta.json");
}

std::expected<DocumentMetadata, std::string> load_metadata(const std::filesystem::path& document) {
  auto text = infra::read_file_to_string(metadata_path_for(document));
  if (!text) return std::unexpected(std::move(text.error()));
  return infra::read_json_text<DocumentMetadata>(*text);
}

}  // namespace ostrel::documents
