/*
 * Keeps the session's index of tool records and turn diagnostics as JSON text on disk, by two
 * routes. The session-level functions load the file, change the index and write it back; the held
 * ones change a copy in memory and write it on request. Both apply add_turn_context_record and
 * put_turn_context_diagnostic, whose returned change lets follow repeat the same moves on the
 * rendered texts of the held copy. assembled_text lays out the file for both routes, so its layout
 * does not depend on which one wrote it. Records must be normalised before they are added or
 * rendered.
 */
#include "context_packs/turn_context_index.hpp"

#include <algorithm>
#include <utility>

#include "context_packs/session_continuity_lines.hpp"
#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/json.hpp"
#include "infra/text/utf8.hpp"
#include "infra/files/session_record_names.hpp"

namespace ostrel::context_packs {

// Giving the index file a name that is_session_record_name does not know stops the build here.
static_assert(infra::is_session_record_name(turn_context_index_file_name),
              "a session record missing from the read-only list");

namespace {

constexpr std::size_t record_limit = 24;
constexpr std::size_t key_ref_limit = 12;
constexpr std::size_t diagnostic_limit = 16;

// The lists run oldest first, so the surplus goes from the front: 25 items with a limit of 24 lose
// the first one and return 1. The count lets follow drop as many texts.
template <class T>
std::size_t keep_newest(std::vector<T>& items, std::size_t limit) {
  if (items.size() <= limit) return 0;
  const std::size_t dropped = items.size() - limit;
  items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(dropped));
  return dropped;
}

template <class T>
std::optional<std::size_t> erase_first(std::vector<T>& items, typename std::vector<T>::iterator found) {
  if (found == items.end()) return std::nullopt;
  // The position is taken before the erase, which invalidates the iterator. It refers to the list
  // as it was before the removal.
  const auto position = static_cast<std::size_t>(found - items.begin());
  items.erase(found);
  return position;
}

// An element of one of the index's lists as the file lays it out: at the
// second level, four spaces in. Strings hold no raw line feed, so every line
// feed of the text starts a line of the layout.
template <class T>
std::string element_text(const T& value) {
  const std::string text = infra::json_dump(infra::write_json(value), 2);
  // The first line is indented here and the others after each line feed in the loop, so the
  // element needs no further indentation from append_list.
  std::string out = "    ";
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

template <class T>
std::vector<std::string> element_texts(const std::vector<T>& values) {
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (const auto& value : values) texts.push_back(element_text(value));
  return texts;
}

// Expects elements that are already indented. The closing bracket sits two spaces in, level with
// the key that opened the list.
void append_list(std::string& out, const std::vector<std::string>& elements) {
  if (elements.empty()) {
    out += "[]";
    return;
  }
  out += "[\n";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += ",\n";
    out += elements[i];
  }
  out += "\n  ]";
}

// Dumping through JSON adds the quotes and escapes, so an id holding a quote cannot break the
// hand-built text around it.
std::string text_value(const std::string& text) { return infra::json_dump(infra::OrderedJson(text)); }

// The pretty layout of the index (two spaces a level, "[]" for an empty list,
// no final line feed) from the texts of its records and diagnostics.
std::string assembled_text(const TurnContextIndex& index, const std::vector<std::string>& records,
                           const std::vector<std::string>& diagnostics) {
  std::string out;
  // Only a size hint: each element is counted with the two characters of its separator, and the
  // string still grows when the key references or ids need more.
  std::size_t size = 256;
  for (const auto& text : records) size += text.size() + 2;
  for (const auto& text : diagnostics) size += text.size() + 2;
  out.reserve(size);
  // The keys are written by hand here, in the order of TurnContextIndex::describe. A field added
  // there must be added here too, or it is read but not written.
  out += "{\n  \"schema_version\": " + std::to_string(index.schema_version);
  out += ",\n  \"session_id\": " + text_value(index.session_id);
  out += ",\n  \"updated_at\": " + text_value(index.updated_at);
  out += ",\n  \"records\": ";
  append_list(out, records);
  out += ",\n  \"key_refs\": ";
  // Key references are rendered anew at each write, since a change reports no moves for them;
  // there are at most 12 after an addition.
  append_list(out, element_texts(index.key_refs));
  out += ",\n  \"turn_diagnostics\": ";
  append_list(out, diagnostics);
  out += "\n}";
  return out;
}

// Moves the texts the way the change moved the entries, the new one last.
void follow(std::vector<std::string>& texts, const TurnContextIndexChange& change, std::string added) {
  // The order must be that of the change itself: remove, append, then drop from the front. With 24
  // texts and no replacement, the append makes 25 and a drop of 1 restores 24; with a replacement
  // the count stays at 24 and nothing is dropped. Another order would shift the positions and pair
  // texts with the wrong entries.
  if (change.replaced) texts.erase(texts.begin() + static_cast<std::ptrdiff_t>(*change.replaced));
  texts.push_back(std::move(added));
  texts.erase(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(std::min(change.dropped, texts.size())));
}

// Runs at the start of each change and overwrites whatever session id and version the loaded index
// carried.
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

// The encoding is checked before parsing. A file without a schema_version passes the version test,
// because the field then keeps its default, the current version; "{}" therefore reads as an empty
// index, not as an unusable one.
std::optional<TurnContextIndex> read_turn_context_index_text(std::string_view text) {
  if (!infra::is_valid_utf8(text)) return std::nullopt;
  auto index = infra::read_json_text<TurnContextIndex>(text);
  if (!index || index->schema_version != turn_context_index_schema_version) return std::nullopt;
  return std::move(*index);
}

std::string turn_context_index_text(const TurnContextIndex& index) {
  return assembled_text(index, element_texts(index.records), element_texts(index.turn_diagnostics));
}

std::optional<TurnContextIndex> load_turn_context_index(const runtime::SessionState& session) {
  auto text = infra::read_file_bytes(turn_context_index_path(session));
  if (!text) return std::nullopt;
  auto index = read_turn_context_index_text(*text);
  if (!index) return std::nullopt;
  // Normalising on load gives callers records in the form an append stores, whatever the file
  // held. The file itself is not rewritten by this.
  for (auto& record : index->records) record = normalize_continuity_record_for_storage(session, std::move(record));
  return index;
}

TurnContextIndexChange add_turn_context_record(TurnContextIndex& index, std::string_view session_id,
                                               std::string_view now, ToolContinuityRecord record) {
  stamp(index, session_id, now);
  // The key references are read before the record is moved into the list below. A reference that
  // yields no summary line is skipped.
  for (const auto& ref : record.key_refs)
    if (auto line = normalize_summary_line(ref)) push_unique_limited(index.key_refs, std::move(*line), key_ref_limit);
  TurnContextIndexChange change;
  // A blank id is no identity; the comparison itself is byte for byte, untrimmed.
  if (!infra::trim_whitespace(record.tool_call_id).empty())
    change.replaced = erase_first(
        index.records, std::ranges::find(index.records, record.tool_call_id, &ToolContinuityRecord::tool_call_id));
  // Appending after the removal moves a replaced record to the newest place and keeps the count: a
  // full list of 24 goes to 23 and back to 24, so nothing older is dropped.
  index.records.push_back(std::move(record));
  change.dropped = keep_newest(index.records, record_limit);
  return change;
}

TurnContextIndexChange put_turn_context_diagnostic(TurnContextIndex& index, std::string_view session_id,
                                                   std::string_view now, TurnDiagnosticRecord diagnostic) {
  stamp(index, session_id, now);
  // Relies on stamp having just set the index's time to now.
  if (infra::trim_whitespace(diagnostic.updated_at).empty()) diagnostic.updated_at = index.updated_at;
  TurnContextIndexChange change;
  // Unlike call ids, request ids are compared without a blank test, so two diagnostics with an
  // empty id replace one another.
  change.replaced = erase_first(index.turn_diagnostics, std::ranges::find(index.turn_diagnostics, diagnostic.request_id,
                                                                          &TurnDiagnosticRecord::request_id));
  index.turn_diagnostics.push_back(std::move(diagnostic));
  change.dropped = keep_newest(index.turn_diagnostics, diagnostic_limit);
  return change;
}

std::expected<void, std::string> write_turn_context_index_atomic(const std::filesystem::path& target,
                                                                 const TurnContextIndex& index) {
  return infra::write_file_atomic(target, turn_context_index_text(index));
}

// A turn that holds a copy must use the overload for it: the next write of that copy replaces the
// whole file and would lose a record added here.
std::expected<void, std::string> append_turn_context_record(const runtime::SessionState& session,
                                                            ToolContinuityRecord record) {
  if (auto made = infra::ensure_dir(session.session_dir); !made) return std::unexpected(made.error());
  record = normalize_continuity_record_for_storage(session, std::move(record));
  TurnContextIndex index = load_turn_context_index(session).value_or(fresh_index(session.id));
  add_turn_context_record(index, session.id, now_text(), std::move(record));
  return write_turn_context_index_atomic(turn_context_index_path(session), index);
}

std::expected<void, std::string> upsert_turn_context_diagnostic(const runtime::SessionState& session,
                                                                TurnDiagnosticRecord diagnostic) {
  if (auto made = infra::ensure_dir(session.session_dir); !made) return std::unexpected(made.error());
  TurnContextIndex index = load_turn_context_index(session).value_or(fresh_index(session.id));
  put_turn_context_diagnostic(index, session.id, now_text(), std::move(diagnostic));
  return write_turn_context_index_atomic(turn_context_index_path(session), index);
}

// The texts are rendered from the loaded, normalised records and not cut from the file. Without a
// usable file both text lists stay empty, matching the empty lists of the fresh index that the
// first change creates.
HeldTurnContextIndex hold_turn_context_index(const runtime::SessionState& session) {
  HeldTurnContextIndex held{.index = load_turn_context_index(session)};
  if (held.index) {
    held.record_texts = element_texts(held.index->records);
    held.diagnostic_texts = element_texts(held.index->turn_diagnostics);
  }
  return held;
}

void append_turn_context_record(HeldTurnContextIndex& held, const runtime::SessionState& session,
                                ToolContinuityRecord record) {
  if (!held.index) held.index = fresh_index(session.id);
  record = normalize_continuity_record_for_storage(session, std::move(record));
  // Rendered after normalising, so the text equals the stored record, and before the record is
  // moved away in the next line. Nothing reaches the disk until write_held_turn_context_index
  // runs.
  std::string text = element_text(record);
  const auto change = add_turn_context_record(*held.index, session.id, now_text(), std::move(record));
  follow(held.record_texts, change, std::move(text));
  held.unwritten_records = true;
}

void upsert_turn_context_diagnostic(HeldTurnContextIndex& held, const runtime::SessionState& session,
                                    TurnDiagnosticRecord diagnostic) {
  if (!held.index) held.index = fresh_index(session.id);
  // The new diagnostic is still the last element after trimming, because entries are dropped from
  // the front and the limit is above zero; back() below is therefore the one just put.
  const auto change = put_turn_context_diagnostic(*held.index, session.id, now_text(), std::move(diagnostic));
  // Rendered once stored: a blank time of its own has taken the index's.
  follow(held.diagnostic_texts, change, element_text(held.index->turn_diagnostics.back()));
  held.unwritten_diagnostics = true;
}

// Joins the held texts instead of rendering the records again, so a change to the held records
// that bypasses the functions above would not reach the file.
std::expected<void, std::string> write_held_turn_context_index(HeldTurnContextIndex& held,
                                                               const runtime::SessionState& session,
                                                               HeldIndexWrite when) {
  const bool synced = when == HeldIndexWrite::turn_end;
  const bool changed = held.unwritten_records || held.unwritten_diagnostics;
  // After a step, only new changes cause a write. At the turn's end an earlier unsynced write is
  // reason enough: the same text is written once more, synced, and a further turn_end call without
  // changes writes nothing. Having nothing to write counts as success.
  if (!held.index || !(changed || (synced && held.unsynced))) return {};
  if (auto made = infra::ensure_dir(session.session_dir); !made) return std::unexpected(made.error());
  const std::string text = assembled_text(*held.index, held.record_texts, held.diagnostic_texts);
  const std::filesystem::path path = turn_context_index_path(session);
  auto written = synced ? infra::write_file_atomic(path, text) : infra::write_file_atomic_unsynced(path, text);
  // Leaving before the flags are cleared keeps the changes marked, so the next call tries them
  // again.
  if (!written) return written;
  held.unwritten_records = false;
  held.unwritten_diagnostics = false;
  // Set only after a successful write: a step's write raises it, also after an earlier synced one,
  // and a synced write clears it.
  held.unsynced = !synced;
  return {};
}

}  // namespace ostrel::context_packs
