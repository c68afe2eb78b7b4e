#pragma once
// The session's turn context index, "turn_context_index.json": the newest 24
// tool continuity records (oldest first, no two with the same non-blank call
// id), 12 key references (single lines, unique, newest last) and the latest
// diagnostic of each of the 16 newest requests. Written whole, with keys in
// declaration order, pretty-printed with two spaces and no final line feed,
// by one atomic replace: a killed program leaves the old or the new file.
//
// Reading is lenient (every key may be missing, unknown keys are skipped) but
// a repeated key, a value of another type, an unreadable record or diagnostic,
// text after the object, text that is not UTF-8 or another schema version
// make the file unusable; it then counts as absent and the next write starts
// a fresh index over it.
//
// The chat turn is the index's only writer (one request per session): it
// loads the index once into a `HeldTurnContextIndex`, changes that copy by
// the rules below and writes it when a step's tool calls are done, unsynced
// (the turn reads its copy, never the file, and a step waits on the disk only
// for what must survive a crash of the system: the files its tools wrote, the
// session's state and the step's stored results), and when the turn ends,
// synced with its folder. A crash of the system during a turn may leave the
// file as an earlier write made it, or empty, which reads as no index. The
// session-level append and upsert are the same rules as one synced
// load-modify-write each, for callers outside a turn's step loop.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context_packs/tool_continuity_record.hpp"
#include "context_packs/turn_diagnostic_record.hpp"
#include "infra/records/record.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::context_packs {

inline constexpr std::string_view turn_context_index_file_name = "turn_context_index.json";
inline constexpr std::uint32_t turn_context_index_schema_version = 4;

struct TurnContextIndex {
  std::uint32_t schema_version = turn_context_index_schema_version;
  std::string session_id;
  std::string updated_at;  // RFC 3339, "+00:00"
  std::vector<ToolContinuityRecord> records;
  std::vector<std::string> key_refs;
  std::vector<TurnDiagnosticRecord> turn_diagnostics;

  static constexpr infra::RecordForm form{.name = "TurnContextIndex", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.defaulted("schema_version", r.schema_version);
    f.defaulted("session_id", r.session_id);
    f.defaulted("updated_at", r.updated_at);
    f.defaulted("records", r.records);
    f.defaulted("key_refs", r.key_refs);
    f.defaulted("turn_diagnostics", r.turn_diagnostics);
  }
};

std::filesystem::path turn_context_index_path(const runtime::SessionState& session);

// The file's text as read: none when it is no usable index. Records are not
// normalised here.
std::optional<TurnContextIndex> read_turn_context_index_text(std::string_view text);
// The file's layout of the index.
std::string turn_context_index_text(const TurnContextIndex& index);

// The session's index with every record normalised for storage; absent when
// the file is missing, unreadable or unusable. Never fails.
std::optional<TurnContextIndex> load_turn_context_index(const runtime::SessionState& session);

// Where one change moved the entries of its list: the position of the earlier
// entry it replaced, if any, and how many of the oldest it then dropped.
struct TurnContextIndexChange {
  std::optional<std::size_t> replaced;
  std::size_t dropped = 0;
};

// The rules of one change, on an index in memory. `now` becomes the index's
// `updated_at`; the session's id its `session_id`.
// A record (already normalised): its key references as summary lines (unique,
// moved to the end, newest 12), the earlier record of the same non-blank call
// id removed, the record appended, the newest 24 kept.
TurnContextIndexChange add_turn_context_record(TurnContextIndex& index, std::string_view session_id,
                                               std::string_view now, ToolContinuityRecord record);
// A diagnostic: a blank `updated_at` takes `now`; the earlier diagnostic of
// the same request id removed, this one appended, the newest 16 kept.
TurnContextIndexChange put_turn_context_diagnostic(TurnContextIndex& index, std::string_view session_id,
                                                   std::string_view now, TurnDiagnosticRecord diagnostic);

// One synced atomic replace of `target` with the index's text.
std::expected<void, std::string> write_turn_context_index_atomic(const std::filesystem::path& target,
                                                                 const TurnContextIndex& index);

// One load-modify-write of the session's index each; the error is the file
// system's text (the folder that cannot be made, the failed replace), and the
// file is then unchanged.
std::expected<void, std::string> append_turn_context_record(const runtime::SessionState& session,
                                                            ToolContinuityRecord record);
std::expected<void, std::string> upsert_turn_context_diagnostic(const runtime::SessionState& session,
                                                                TurnDiagnosticRecord diagnostic);

// The turn's own copy of the index. `index` is what a load of the file would
// give once the changes are written: absent only while the turn has neither
// found a usable file nor changed anything.
struct HeldTurnContextIndex {
  std::optional<TurnContextIndex> index;
  bool unwritten_records = false;      // records added since the last successful write
  bool unwritten_diagnostics = false;  // diagnostics put since the last successful write
  bool unsynced = false;               // the last successful write was a step's
  // The file's text of each record and diagnostic, in step with `index`, so a
  // write renders only what changed since the load.
  std::vector<std::string> record_texts;
  std::vector<std::string> diagnostic_texts;
};

// The one load of the turn.
HeldTurnContextIndex hold_turn_context_index(const runtime::SessionState& session);
void append_turn_context_record(HeldTurnContextIndex& held, const runtime::SessionState& session,
                                ToolContinuityRecord record);
void upsert_turn_context_diagnostic(HeldTurnContextIndex& held, const runtime::SessionState& session,
                                    TurnDiagnosticRecord diagnostic);
// A write of the held copy after a step's tool calls (unsynced) or at the
// turn's end (synced, also when only an unsynced write is to be made durable).
enum class HeldIndexWrite { after_step, turn_end };

// Writes the copy when it has unwritten changes; they stay unwritten (and go
// with the next write) when the folder cannot be made or the replace fails.
std::expected<void, std::string> write_held_turn_context_index(HeldTurnContextIndex& held,
                                                               const runtime::SessionState& session,
                                                               HeldIndexWrite when);

}  // namespace ostrel::context_packs
