#pragma once
// The durable record of one finished tool call, kept in the session's turn
// context index, and the lookups every reader of stored records shares.
//
// Lookups read only the top level of `input` / `result_digest`: a string
// value is a JSON string, trimmed, blank counting as absent; a count is
// `infra::whole_number_member` (12.0, -1 and "12" are no counts).
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::context_packs {

struct ToolContinuityRecord {
  std::string request_id;
  std::uint32_t step = 0;
  std::string tool_call_id;
  std::string tool_name;
  std::string status;  // as the turn loop wrote it: "completed", "partial", "failed" (older: "ok", "error")
  infra::Json input;
  infra::Json result_digest;
  std::vector<std::string> key_refs;
  std::string created_at;  // RFC 3339, UTC

  // Missing keys take their empty values; a repeated key or a wrong type
  // makes the record unreadable.
  static constexpr infra::RecordForm form{.name = "ToolContinuityRecord", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.defaulted("request_id", r.request_id);
    f.defaulted("step", r.step);
    f.defaulted("tool_call_id", r.tool_call_id);
    f.defaulted("tool_name", r.tool_name);
    f.defaulted("status", r.status);
    f.defaulted("input", r.input);
    f.defaulted("result_digest", r.result_digest);
    f.defaulted("key_refs", r.key_refs);
    f.defaulted("created_at", r.created_at);
  }
};

using Keys = std::initializer_list<std::string_view>;

// The first key holding a JSON string decides: its trimmed text, or none when
// that is blank. Keys of other types are skipped.
std::optional<std::string> input_string_arg(const infra::Json& value, Keys keys);
std::optional<std::string> result_string(const ToolContinuityRecord& record, Keys keys);

// Appends `value`, first removing an equal earlier entry; keeps the newest `limit`.
void push_unique_limited(std::vector<std::string>& items, std::string value, std::size_t limit);

// A session handle reference ("@..." but not "@tool:...") as it is; anything
// else through the session's user-visible reference for that path.
std::optional<std::string> canonical_followup_ref_candidate(const runtime::SessionState& session, std::string_view raw);

// Sets the digest's `display_ref` to the first of the record's newest 24
// path candidates that resolves to a user-visible reference; the record is
// otherwise unchanged (and wholly so when the digest is no object).
ToolContinuityRecord normalize_continuity_record_for_storage(const runtime::SessionState& session,
                                                             ToolContinuityRecord record);

// Up to 16 references through which the call's output can be read again.
std::vector<std::string> continuity_record_recovery_refs(const ToolContinuityRecord& record);

bool continuity_record_matches_recovery_refs(const ToolContinuityRecord& record,
                                             const std::unordered_set<std::string>& refs);

// A count of matches or returned rows together with a document list.
bool is_document_search_continuity_record(const ToolContinuityRecord& record);

}  // namespace ostrel::context_packs
