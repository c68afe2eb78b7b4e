#pragma once
// What the chat turn and the evidence builder take of the documents service
// before it arrives: the document scope of a turn (the least scope finds no
// keys and no intent; its task kind is "single") and the metadata file kept
// beside a downloaded document.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/chat_request.hpp"
#include "infra/records/record.hpp"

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

// The fields of a document's metadata file that evidence reads; the file's
// other keys are passed over.
struct DocumentMetadata {
  std::optional<std::string> source_kind;
  std::optional<std::string> source_identity;
  std::optional<std::string> patent_id;
  std::optional<std::string> paper_id;
  std::optional<std::string> patent_number;
  std::optional<std::string> title;
  std::optional<std::string> canonical_url;
  std::string url;
  std::vector<std::string> canonical_url_candidates;

  static constexpr infra::RecordForm form = infra::stored_record_form("DocumentMetadata");
  static void describe(auto& f, auto& r) {
    f.optional("source_kind", r.source_kind);
    f.optional("source_identity", r.source_identity);
    f.optional("patent_id", r.patent_id);
    f.optional("paper_id", r.paper_id);
    f.optional("patent_number", r.patent_number);
    f.optional("title", r.title);
    f.optional("canonical_url", r.canonical_url);
    f.defaulted("url", r.url);
    f.defaulted("canonical_url_candidates", r.canonical_url_candidates);
  }

  bool operator==(const DocumentMetadata&) const = default;
};

// "a/b/doc.md" -> "a/b/doc.meta.json"; "a/b/doc" -> "a/b/doc.meta.json".
std::filesystem::path metadata_path_for(const std::filesystem::path& document);

// Error: the read's or the parse's reason.
std::expected<DocumentMetadata, std::string> load_metadata(const std::filesystem::path& document);

}  // namespace ostrel::documents
