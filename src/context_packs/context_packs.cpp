/*
 * Keeps a session's recent tool records, key references and turn diagnostics in one JSON index
 * file, and appends diagnostics to a separate log. The index writers all pass through one update
 * step that makes the folder, loads the index, stamps the time, applies the changes and writes the
 * whole file back. Readers get the stored data in another shape and are told when there is no
 * usable index, where writers start from an empty one instead.
 */
#include "context_packs/context_packs.hpp"

#include "context_packs/session_continuity_lines.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/text/utf8.hpp"
#include "telemetry/event.hpp"
#include "runtime/session_record_files.hpp"

namespace ostrel::context_packs {

// Checked while compiling: renaming either file without adding the new name to the session record
// list stops the build.
static_assert(runtime::is_session_record_name(turn_context_index_file_name), "a session record missing from the read-only list");
static_assert(runtime::is_session_record_name(turn_diagnostics_log_file_name), "a session record missing from the read-only list");

namespace {

namespace fs = std::filesystem;
using infra::OrderedJson;

constexpr std::uint32_t index_schema_version = 4;
// These limits bound the index, which is read and rewritten whole on each update.
constexpr std::size_t record_limit = 24;
constexpr std::size_t key_ref_limit = 12;
constexpr std::size_t diagnostic_limit = 16;

struct TurnContextIndex {
  std::string updated_at;
  std::vector<OrderedJson> records;
  std::vector<std::string> key_refs;
  std::vector<OrderedJson> turn_diagnostics;
};

fs::path index_path(const runtime::SessionState& session) {
  return session.session_dir / turn_context_index_file_name;
}

// An existing folder is not an error for create_directories, so this can run before every write.
std::expected<void, std::string> ensure_session_folder(const runtime::SessionState& session) {
  std::error_code error;
  fs::create_directories(session.session_dir, error);
  if (error) return std::unexpected(error.message());
  return {};
}

// None when the file is missing, unreadable or not an index of this version.
std::optional<TurnContextIndex> read_index(const runtime::SessionState& session) {
  auto text = infra::read_file_bytes(index_path(session));
  if (!text) return std::nullopt;
  auto json = infra::ordered_json_parse(*text);
  if (!json || !json->is_object()) return std::nullopt;
  // A file without a version is accepted; one that is present must be the unsigned integer 4, so
  // "4" as text or 4.0 is turned down.
  if (auto version = json->find("schema_version");
      version != json->end() && !(version->is_number_unsigned() && *version == index_schema_version))
    return std::nullopt;
  TurnContextIndex index;
  if (auto it = json->find("updated_at"); it != json->end() && it->is_string()) index.updated_at = *it;
  // A member that is missing or not an array reads as an empty list, so damage to one member does
  // not cost the others.
  auto array_of = [&](std::string_view key) {
    auto it = json->find(key);
    return it != json->end() && it->is_array() ? std::vector<OrderedJson>(it->begin(), it->end())
                                               : std::vector<OrderedJson>{};
  };
  index.records = array_of("records");
  index.turn_diagnostics = array_of("turn_diagnostics");
  for (const auto& ref : array_of("key_refs"))
    if (ref.is_string()) index.key_refs.push_back(ref);
  return index;
}

// A file that cannot be read or is not an index of this version starts afresh.
TurnContextIndex load_index(const runtime::SessionState& session) { return read_index(session).value_or(TurnContextIndex{}); }

std::expected<void, std::string> write_index(const runtime::SessionState& session, const TurnContextIndex& index) {
  // The object is built from nothing, so members of the old file that the struct does not hold
  // disappear at the next update. The session id is written for whoever opens the file; loading
  // does not read it back.
  OrderedJson json = OrderedJson::object();
  json["schema_version"] = index_schema_version;
  json["session_id"] = session.id;
  json["updated_at"] = index.updated_at;
  json["records"] = index.records;
  json["key_refs"] = index.key_refs;
  json["turn_diagnostics"] = index.turn_diagnostics;
  return infra::write_file_atomic(index_path(session), infra::json_dump(json, 2));
}

// Whether `stored` is an object whose `key` is the text `expected` (a missing
// member reads as empty); a member of another type (a hand-edited or damaged
// file) is no match.
bool has_text_member(const OrderedJson& stored, std::string_view key, std::string_view expected) {
  if (!stored.is_object()) return false;
  auto it = stored.find(key);
  // A missing member matches empty text, so a stored diagnostic without a request id counts as the
  // same request as a new one whose id is empty.
  if (it == stored.end()) return expected.empty();
  return it->is_string() && it->get_ref<const std::string&>() == expected;
}

template <class T>
void keep_newest(std::vector<T>& items, std::size_t limit) {
  // Erases from the front, which drops the oldest only because callers append at the back: 26
  // items under a limit of 24 lose the first two.
  if (items.size() > limit) items.erase(items.begin(), items.end() - static_cast<std::ptrdiff_t>(limit));
}

}  // namespace

namespace {

void add_record(TurnContextIndex& index, const ToolContinuityRecord& record) {
  for (const auto& ref : record.key_refs)
    if (auto line = normalize_summary_line(ref)) push_unique_limited(index.key_refs, std::move(*line), key_ref_limit);
  // Blank call ids are not compared; otherwise separate calls without an id would replace one
  // another.
  if (!infra::trim_whitespace(record.tool_call_id).empty()) {
    auto same_call = std::ranges::find_if(index.records, [&](const OrderedJson& stored) {
      return has_text_member(stored, "tool_call_id", record.tool_call_id);
    });
    // The old entry is erased and the new one appended, not overwritten in place, so a repeated
    // call becomes the newest and is the last to be trimmed.
    if (same_call != index.records.end()) index.records.erase(same_call);
  }
  index.records.push_back(infra::write_json(record));
  keep_newest(index.records, record_limit);
}

void upsert_diagnostic(TurnContextIndex& index, TurnDiagnosticRecord record) {
  // Borrows the index's time stamp, which the update sets before it calls this; a record that
  // brings its own time keeps it.
  if (infra::trim_whitespace(record.updated_at).empty()) record.updated_at = index.updated_at;
  auto same_request = std::ranges::find_if(index.turn_diagnostics, [&](const OrderedJson& stored) {
    return has_text_member(stored, "request_id", record.request_id);
  });
  // Unlike tool records, an empty id is compared too, so a second diagnostic without a request id
  // takes the place of the first.
  if (same_request != index.turn_diagnostics.end()) index.turn_diagnostics.erase(same_request);
  index.turn_diagnostics.push_back(infra::write_json(record));
  keep_newest(index.turn_diagnostics, diagnostic_limit);
}

// One read-modify-write of the index: an atomic replace, so a crash leaves
// either the old index or the one with every change applied.
std::expected<void, std::string> update_index(const runtime::SessionState& session,
                                              const std::optional<ToolContinuityRecord>& record,
                                              std::optional<TurnDiagnosticRecord> diagnostic) {
  // The write needs the folder, and a failure here returns before the index is loaded or changed.
  if (auto made = ensure_session_folder(session); !made) return made;
  TurnContextIndex index = load_index(session);
  // Has to come before the diagnostic is added, which may copy this time.
  index.updated_at = telemetry::rfc3339_utc(infra::now());
  if (record) add_record(index, *record);
  if (diagnostic) upsert_diagnostic(index, std::move(*diagnostic));
  return write_index(session, index);
}

}  // namespace

std::expected<void, std::string> append_turn_context_record(const runtime::SessionState& session,
                                                            ToolContinuityRecord record) {
  return update_index(session, normalize_continuity_record_for_storage(session, std::move(record)), std::nullopt);
}

std::expected<void, std::string> upsert_turn_context_diagnostic(const runtime::SessionState& session,
                                                                TurnDiagnosticRecord record) {
  return update_index(session, std::nullopt, std::move(record));
}

std::expected<void, std::string> record_tool_call_in_turn_context(const runtime::SessionState& session,
                                                                  const std::optional<ToolContinuityRecord>& record,
                                                                  TurnDiagnosticRecord diagnostic) {
  // Without a record just the diagnostic is stored. With one, both go into a single write; calling
  // the two functions above in turn would write the file twice and could leave a record whose
  // diagnostic is missing.
  std::optional<ToolContinuityRecord> stored;
  if (record) stored = normalize_continuity_record_for_storage(session, *record);
  return update_index(session, stored, std::move(diagnostic));
}

std::optional<TurnContextIndexCompat> load_turn_context_index(const runtime::SessionState& session) {
  auto index = read_index(session);
  if (!index) return std::nullopt;
  TurnContextIndexCompat compat{.records = std::move(index->records), .turn_diagnostics = std::move(index->turn_diagnostics)};
  // Key references leave the index under the name summary lines, in stored order; the time stamp
  // is not passed on.
  for (auto& ref : index->key_refs) compat.summary_lines.push_back(std::move(ref));
  return compat;
}

std::expected<void, std::string> append_turn_diagnostics_jsonl(const runtime::SessionState& session,
                                                               const TurnDiagnosticRecord& record) {
  if (auto made = ensure_session_folder(session); !made) return made;
  // The log takes the record as given: no time is filled in, earlier lines for the same request
  // stay, and nothing is trimmed here.
  return infra::append_json_line(session.session_dir / turn_diagnostics_log_file_name, infra::write_json(record));
}

}  // namespace ostrel::context_packs
