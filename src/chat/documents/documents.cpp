#include "chat/documents/documents.hpp"

namespace ostrel::chat {

DocumentScope resolve_document_scope(const std::vector<app::ChatMessageInput>&) { return {}; }

}  // namespace ostrel::chat
