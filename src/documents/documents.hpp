#pragma once
// What the chat turn takes of the documents service before it arrives: the
// document scope of a turn (the least scope finds no keys and no intent; its
// task kind is "single").
#include <string>
#include <vector>

#include "app/chat_request.hpp"

namespace ostrel::documents {

struct DocumentKeySet {
  std::vector<std::string> patent_numbers;
  std::vector<std::string> paper_ids;
  std::vector<std::string> urls;
  std::vector<std::string> warnings;  // the key resolver's
};

struct DocumentScope {
  std::string task_kind = "single";
  bool explicit_expand = false;
  bool patent_stats_intent = false;
  bool patent_paper_intent = false;
  bool public_web_intent = false;
  bool explicit_web_search = false;
  bool follow_up_reference_intent = false;
  DocumentKeySet keys;
};

// Never fails.
DocumentScope resolve_document_scope(const std::vector<app::ChatMessageInput>& messages);

}  // namespace ostrel::documents
