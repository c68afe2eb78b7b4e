/*
 * Collects references from a tool call record's input, digest and key_refs into bounded lists
 * without duplicates, and puts such lists to two uses. Before storage, the candidates are tried
 * from front to back and the first that resolves becomes the digest's display_ref. For later
 * matching, a similar list is compared with a caller's set of references. Both lists grow through
 * push_unique_limited, so the order of the push calls decides which entries come first and which
 * are lost on overflow.
 */
#include "context_packs/tool_continuity_record.hpp"

#include <algorithm>
#include <filesystem>

#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/path_handles.hpp"
#include "tools/tool_results/request_summaries.hpp"

namespace ostrel::context_packs {

namespace {

// Five single lookups are pushed before result_files and key_refs. If all five are distinct and
// those two add 20 more, the list reaches 25 and its first entry, the display_ref, falls out.
constexpr std::size_t storage_candidate_limit = 24;
constexpr std::size_t recovery_ref_limit = 16;

void push_candidate(std::vector<std::string>& items, std::optional<std::string> value, std::size_t limit) {
  if (value) push_unique_limited(items, std::move(*value), limit);
}

// The string values of the digest's `result_files`, in key order.
void push_result_files(std::vector<std::string>& items, const infra::Json& digest, std::size_t limit) {
  const auto* files = infra::json_member(digest, "result_files");
  if (files == nullptr || !files->is_object()) return;
  for (const auto& [key, value] : files->items())  // nlohmann objects iterate in key order
    push_candidate(items, infra::nonempty_text(&value), limit);
}

// Trimming comes before the duplicate check, which compares exact text, so " a" and "a" end up as
// one entry.
void push_key_refs(std::vector<std::string>& items, const ToolContinuityRecord& record, std::size_t limit) {
  for (const auto& ref : record.key_refs) {
    const auto trimmed = infra::trim_whitespace(ref);
    if (!trimmed.empty()) push_unique_limited(items, std::string(trimmed), limit);
  }
}

}  // namespace

std::optional<std::string> input_string_arg(const infra::Json& value, Keys keys) {
  if (!value.is_object()) return std::nullopt;
  for (const auto key : keys) {
    const auto* text = infra::text_member(value, key);
    if (text == nullptr) continue;
    const auto trimmed = infra::trim_whitespace(*text);
    // A blank string ends the search instead of passing to the next key: {"path_ref": " ",
    // "dest_ref": "@x"} gives none.
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  }
  return std::nullopt;
}

std::optional<std::string> result_string(const ToolContinuityRecord& record, Keys keys) {
  return input_string_arg(record.result_digest, keys);
}

// With limit 3, pushing a onto [a, b, c] gives [b, c, a], and pushing d then gives [c, a, d]. A
// repeat therefore gives up its early place, which matters to callers that read from the front.
void push_unique_limited(std::vector<std::string>& items, std::string value, std::size_t limit) {
  std::erase(items, value);
  items.push_back(std::move(value));
  if (items.size() > limit) items.erase(items.begin(), items.end() - static_cast<std::ptrdiff_t>(limit));
}

std::optional<std::string> canonical_followup_ref_candidate(const runtime::SessionState& session, std::string_view raw) {
  const auto trimmed = infra::trim_whitespace(raw);
  if (trimmed.empty()) return std::nullopt;
  if (trimmed.starts_with("@") && !trimmed.starts_with("@tool:")) return std::string(trimmed);
  return runtime::canonical_user_visible_ref_for_path(session, std::filesystem::path(std::string(trimmed)));
}

ToolContinuityRecord normalize_continuity_record_for_storage(const runtime::SessionState& session,
                                                             ToolContinuityRecord record) {
  // Writing display_ref below needs an object: nlohmann's operator[] with a string key throws on
  // other types and would turn a null digest into an object.
  if (!record.result_digest.is_object()) return record;
  std::vector<std::string> candidates;
  const auto limit = storage_candidate_limit;
  // An existing display_ref is tried first, unless a later source repeats it and so moves it
  // behind the others.
  push_candidate(candidates, result_string(record, {"display_ref"}), limit);
  push_candidate(candidates, result_string(record, {"path_ref", "dest_ref", "script_ref", "cwd_ref"}), limit);
  push_candidate(candidates, result_string(record, {"file_path", "session_file_path"}), limit);
  push_candidate(candidates, input_string_arg(record.input, {"path_ref", "dest_ref", "script_ref", "cwd_ref"}), limit);
  push_candidate(candidates, input_string_arg(record.input, {"file_path", "session_file_path"}), limit);
  push_result_files(candidates, record.result_digest, limit);
  push_key_refs(candidates, record, limit);
  for (const auto& candidate : candidates) {
    if (auto display = canonical_followup_ref_candidate(session, candidate)) {
      record.result_digest["display_ref"] = std::move(*display);
      break;
    }
  }
  return record;
}

// Overflow drops from the front, so the input's own reference is the first to go and the key_refs,
// pushed last, are the ones that stay.
std::vector<std::string> continuity_record_recovery_refs(const ToolContinuityRecord& record) {
  std::vector<std::string> refs;
  const auto limit = recovery_ref_limit;
  push_candidate(refs, input_string_arg(record.input, {"path_ref", "path", "file_path", "session_file_path", "script_ref"}),
               limit);
  for (auto& ref : tools::tool_result_recovery_refs(record.result_digest)) push_unique_limited(refs, std::move(ref), limit);
  push_candidate(refs, result_string(record, {"path_ref", "file_path", "session_file_path"}), limit);
  push_result_files(refs, record.result_digest, limit);
  push_key_refs(refs, record, limit);
  return refs;
}

bool continuity_record_matches_recovery_refs(const ToolContinuityRecord& record,
                                             const std::unordered_set<std::string>& refs) {
  if (refs.empty()) return false;
  return std::ranges::any_of(continuity_record_recovery_refs(record), [&](const std::string& ref) {
    // Only the record's side is trimmed here, so an entry of `refs` with surrounding blanks
    // matches nothing.
    return refs.contains(std::string(infra::trim_whitespace(ref)));
  });
}

bool is_document_search_continuity_record(const ToolContinuityRecord& record) {
  const auto& digest = record.result_digest;
  const bool counted = infra::whole_number_member(digest, "matched_total") ||
                       infra::whole_number_member(digest, "returned_count");
  // Only the type is checked, so an empty list qualifies too.
  auto is_array = [&](std::string_view key) {
    const auto* value = infra::json_member(digest, key);
    return value != nullptr && value->is_array();
  };
  return counted && (is_array("doc_identities") || is_array("top_patent_numbers"));
}

}  // namespace ostrel::context_packs
