#pragma once
// The documents a chat turn is about: patent numbers, paper ids and URLs named
// in the latest user message or in the text of its attachments, the kind of
// task (one document or a comparison) and the sources it points to. A short
// follow-up that names no document ("claim 2", "also check CN") carries over
// the keys of the most recent earlier user turn that named any.
//
// The text analysis uses thirteen fixed patterns, compiled once per process.
// Nothing here fails: attachment problems become warning lines.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/chat_request.hpp"

namespace ostrel::documents::document_scope {

// Keys in order of first appearance, each list free of entries equal after
// ASCII lower-casing.
struct DocumentKeySet {
  std::vector<std::string> patent_numbers;  // upper case, no separators
  std::vector<std::string> paper_ids;       // lower case
  std::vector<std::string> urls;            // as written
  // One line per attachment that was missing, too large or unreadable.
  std::vector<std::string> key_resolver_warnings;
};

struct SingleTurnScopeResolution {
  DocumentKeySet keys;
  std::string task_kind = "single";  // "compare" or "single"
  bool explicit_expand = false;
  bool patent_stats_intent = false;
  bool patent_paper_intent = false;
  bool public_web_intent = false;
  bool explicit_web_search = false;
  bool follow_up_reference_intent = false;
};

inline constexpr std::uint64_t kAttachmentSizeLimit = 10485760;
inline constexpr std::size_t kAttachmentTextLimit = 120000;

// Appends the trimmed `value` unless it is empty or its ASCII lower-case form is in `seen`.
void dedup_push(std::vector<std::string>& list, std::unordered_set<std::string>& seen, std::string_view value);

// Adds the patent numbers, paper ids (also "paperId" of each URL) and URLs of
// `text` to `keys`; keys already there are not added again.
void extract_from_text(std::string_view text, DocumentKeySet& keys);

// A "patentId" or "paperId" in the URL, or the patent search site's
// "<host>/patent/" in it.
bool url_indicates_patent_or_paper(std::string_view url);

// A reference back ("figure 2", "这篇"), or for a text of at most 40
// characters a continuation ("claim 3", "继续").
bool is_referential_follow_up_text(std::string_view text);

// A widening of the search that names a patent office ("also check CN").
bool is_scope_refinement_follow_up_text(std::string_view text);

// One user turn alone: its text and the readable text of its attachments.
SingleTurnScopeResolution resolve_single_turn_scope(std::string_view text,
                                                    const std::vector<app::ChatAttachmentInput>& attachments);

// The scope of the request's last user message, with the carry-over for follow-ups.
SingleTurnScopeResolution resolve_document_scope(const std::vector<app::ChatMessageInput>& messages);

}  // namespace ostrel::documents::document_scope
