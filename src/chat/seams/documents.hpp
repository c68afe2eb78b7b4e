#pragma once
// What the chat turn takes of the documents service before it arrives: the
// documents a turn refers to (none yet).
#include <set>
#include <string>
#include <vector>

#include "app/chat_request.hpp"

namespace ostrel::chat {

using DocumentScope = std::set<std::string>;

DocumentScope resolve_document_scope(const std::vector<app::ChatMessageInput>& messages);

}  // namespace ostrel::chat
