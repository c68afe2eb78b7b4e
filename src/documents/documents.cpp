#include "documents/documents.hpp"

namespace ostrel::documents {

DocumentScope resolve_document_scope(const std::vector<app::ChatMessageInput>&) { return {}; }

}  // namespace ostrel::documents
