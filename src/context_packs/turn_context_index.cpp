#include "context_packs/turn_context_index.hpp"

#include <algorithm>
#include <utility>

#include "context_packs/session_continuity_lines.hpp"
#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/text/json.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/session_record_files.hpp"

namespace ostrel::context_packs {

static_assert(runtime::is_session_record_name(turn_context_index_file_name),
              "a session record missing from the read-only list");

namespace {

constexpr std::size_t record_limit = 24;
constexpr std::size_t key_ref_limit = 12;
constexpr std::size_t diagnostic_limit = 16;

template <class T>
void keep_newest(std::vector<T>& items, std::size_t limit) {
  if (items.size() > limit) items.erase(items.begin(), items.end() - static_cast<std::ptrdiff_t>(limit));
}

void stamp(TurnContextIndex& index, std::string_view session_id, std::string_view now) {
  index.schema_version = turn_context_index_schema_version;
  index.session_id = std::string(session_id);
  index.updated_at = std::string(now);
}

TurnContextIndex fresh_index(std::string_view session_id) { return TurnContextIndex{.session_id = std::string(session_id)}; }

std::string now_text() { return infra::format_rfc3339(infra::now()); }

}  // namespace

std::filesystem::path turn_context_index_path(const runtime::SessionState& session) {
  return session.session_dir / turn_context_index_file_name;
}

std::optional<TurnContextIndex> read_turn_context_index_text(std::string_view text) {
  if (!infra::is_valid_utf8(text)) return std::nullopt;
  auto index = infra::read_json_text<TurnContextIndex>(text);
  if (!index || index->schema_version != turn_context_index_schema_version) return std::nullopt;
  return std::move(*index);
}

std::string turn_context_index_text(const TurnContextIndex& index) {
  return infra::json_dump(infra::write_json(index), 2);
}

std::optional<TurnContextIndex> load_turn_context_index(const runtime::SessionState& session) {
  auto text = infra::read_file_bytes(turn_context_index_path(session));
  if (!text) return std::nullopt;
  auto index = read_turn_context_index_text(*text);
  if (!index) return std::nullopt;
  for (auto& record : index->records) record = normalize_continuity_record_for_storage(session, std::move(record));
  return index;
}

void add_turn_context_record(TurnContextIndex& index, std::string_view session_id, std::string_view now,
                             ToolContinuityRecord record) {
  stamp(index, session_id, now);
  for (const auto& ref : record.key_refs)
    if (auto line = normalize_summary_line(ref)) push_unique_limited(index.key_refs, std::move(*line), key_ref_limit);
  // A blank id is no identity; the comparison itself is byte for byte, untrimmed.
  if (!infra::trim_whitespace(record.tool_call_id).empty()) {
    auto same_call = std::ranges::find(index.records, record.tool_call_id, &ToolContinuityRecord::tool_call_id);
    if (same_call != index.records.end()) index.records.erase(same_call);
  }
  index.records.push_back(std::move(record));
  keep_newest(index.records, record_limit);
}

void put_turn_context_diagnostic(TurnContextIndex& index, std::string_view session_id, std::string_view now,
                                 TurnDiagnosticRecord diagnostic) {
  stamp(index, session_id, now);
  if (infra::trim_whitespace(diagnostic.updated_at).empty()) diagnostic.updated_at = index.updated_at;
  auto same_request = std::ranges::find(index.turn_diagnostics, diagnostic.request_id, &TurnDiagnosticRecord::request_id);
  if (same_request != index.turn_diagnostics.end()) index.turn_diagnostics.erase(same_request);
  index.turn_diagnostics.push_back(std::move(diagnostic));
  keep_newest(index.turn_diagnostics, diagnostic_limit);
}

std::expected<void, std::string> write_turn_context_index_atomic(const std::filesystem::path& target,
                                                                 const TurnContextIndex& index) {
  return infra::write_file_atomic(target, turn_context_index_text(index));
}

std::expected<void, std::string> append_turn_context_record(const runtime::SessionState& session,
                                                            ToolContinuityRecord record) {
  if (auto made = ensure_session_folder(session); !made) return made;
  record = normalize_continuity_record_for_storage(session, std::move(record));
  TurnContextIndex index = load_turn_context_index(session).value_or(fresh_index(session.id));
  add_turn_context_record(index, session.id, now_text(), std::move(record));
  return write_turn_context_index_atomic(turn_context_index_path(session), index);
}

std::expected<void, std::string> upsert_turn_context_diagnostic(const runtime::SessionState& session,
                                                                TurnDiagnosticRecord diagnostic) {
  if (auto made = ensure_session_folder(session); !made) return made;
  TurnContextIndex index = load_turn_context_index(session).value_or(fresh_index(session.id));
  put_turn_context_diagnostic(index, session.id, now_text(), std::move(diagnostic));
  return write_turn_context_index_atomic(turn_context_index_path(session), index);
}

HeldTurnContextIndex hold_turn_context_index(const runtime::SessionState& session) {
  return HeldTurnContextIndex{.index = load_turn_context_index(session)};
}

void append_turn_context_record(HeldTurnContextIndex& held, const runtime::SessionState& session,
                                ToolContinuityRecord record) {
  if (!held.index) held.index = fresh_index(session.id);
  add_turn_context_record(*held.index, session.id, now_text(),
                          normalize_continuity_record_for_storage(session, std::move(record)));
  held.unwritten_records = true;
}

void upsert_turn_context_diagnostic(HeldTurnContextIndex& held, const runtime::SessionState& session,
                                    TurnDiagnosticRecord diagnostic) {
  if (!held.index) held.index = fresh_index(session.id);
  put_turn_context_diagnostic(*held.index, session.id, now_text(), std::move(diagnostic));
  held.unwritten_diagnostics = true;
}

std::expected<void, std::string> write_held_turn_context_index(HeldTurnContextIndex& held,
                                                               const runtime::SessionState& session) {
  if (!held.index || !(held.unwritten_records || held.unwritten_diagnostics)) return {};
  if (auto made = ensure_session_folder(session); !made) return made;
  if (auto written = write_turn_context_index_atomic(turn_context_index_path(session), *held.index); !written)
    return written;
  held.unwritten_records = false;
  held.unwritten_diagnostics = false;
  return {};
}

}  // namespace ostrel::context_packs
