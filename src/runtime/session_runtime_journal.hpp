#pragma once
// The journal beside `session.runtime.json`: the changes of its durable path
// handles since the file was last written whole, one JSON line each, so a
// tool step that registers a handle appends (and syncs) one short line
// instead of rewriting and syncing the whole file, whose handle list grows
// with every file the turn writes.
//
// The first line names the file it extends by the SHA-256 of that file's
// bytes ({"base_sha256": "<hex>"}); each further line sets one handle's record
// ({"set": <persisted path handle>}) or removes one ({"remove": "<handle>"}).
// A journal whose first line does not name the file as it is (the file was
// written whole since, or by an older version of the program) is ignored, and
// so is everything from the first line that cannot be read (the torn end of
// an append cut short by a crash). A file without a journal reads as before.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/session_runtime_state.hpp"

namespace ostrel::runtime {

inline constexpr std::string_view kSessionRuntimeJournalFileName = "session.runtime.journal.jsonl";

// A journal holding more lines than this is folded into the file by the next
// change (the file written whole, the journal removed).
inline constexpr std::size_t kSessionRuntimeJournalMaxLines = 256;

std::string session_runtime_journal_header(std::string_view base_text);
std::string session_runtime_journal_set_line(const PersistedPathHandleRecord& record);
std::string session_runtime_journal_remove_line(std::string_view handle);

// Applies the journal at `journal_path` to `state`, parsed from `base_text`
// (not cleaned yet: a handle set twice is merged, the later record winning,
// by the cleaning). Nothing when there is no journal or it names another base.
void apply_session_runtime_journal(const std::filesystem::path& journal_path, std::string_view base_text,
                                   SessionRuntimeState& state);

}  // namespace ostrel::runtime
