#pragma once
// The session's own records: the files and folders the core writes directly in
// a session folder. Tools may read them but never write, append, copy onto,
// move or remove them, so no tool call forges or deletes the stored
// conversation; and whatever else confined code leaves at one of these names
// (a folder too) is replaced by the record the core writes there
// (confined_folders.hpp). A feature that stores a new file in the session folder adds
// its name here; its own constant is checked against this list where it is
// defined (`static_assert(is_session_record_name(...))`).
#include <array>
#include <string_view>

namespace ostrel::infra {

inline constexpr std::array<std::string_view, 9> kSessionRecordFiles{
    "chat.session.json",
    "chat.md",
    "session.runtime.json",
    "session.runtime.journal.jsonl",
    "turn_context_index.json",
    "turn_diagnostics.jsonl",
    "session_usage_events.jsonl",
    "session_usage_summary.json",
    "internal_capability_traces.json",
};

// Folders whose whole content the core writes.
inline constexpr std::array<std::string_view, 5> kSessionRecordFolders{
    "tool_results",
    "tool_bundles",
    "tool_outputs",
    "payload_dumps",
    "source_index",
};

constexpr bool is_session_record_name(std::string_view name) {
  for (std::string_view file : kSessionRecordFiles)
    if (file == name) return true;
  for (std::string_view folder : kSessionRecordFolders)
    if (folder == name) return true;
  return false;
}

}  // namespace ostrel::infra
