#pragma once
// Keeps the session's script provenance records in step when the files tool
// writes, copies or moves Python scripts, and remembers the scripts the agent
// read this turn. Records are changed on the state the caller owns; the
// operations that say so also save the session's runtime file.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/session_records.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::tools {

// What a source would pass on to a script made from it; a lower rank wins.
struct ScriptProvenanceCandidate {
  std::string derived_from;
  bool has_untrusted_origin = true;
  runtime::SessionScriptProvenanceKind kind = runtime::SessionScriptProvenanceKind::unknown;
  std::optional<runtime::PathHandleKind> source_handle_kind;
  std::uint8_t origin_rank = 3;

  bool operator==(const ScriptProvenanceCandidate&) const = default;
};

// After the agent wrote or appended to `path`: records where the script came
// from (its own earlier record, an existing file, a file of equal content, the
// `source_ref`, the one script read this turn, else the agent) and saves the
// runtime state. Not a Python script: nothing to do.
std::expected<void, std::string> update_agent_written_script_provenance(
    runtime::ToolSessionState& session, const std::filesystem::path& path, bool existed_before,
    const std::optional<std::string>& source_ref);

// After a copy or move: the copies inherit their sources' provenance; a move
// drops the sources' records. Saves the runtime state.
std::expected<void, std::string> update_script_provenance_for_copy_or_move(
    runtime::ToolSessionState& session, const std::filesystem::path& source, const std::filesystem::path& destination,
    std::optional<runtime::PathHandleKind> source_handle_kind, std::string_view source_ref, bool move);

// Records the destination script as coming from the source; the caller saves.
std::expected<void, std::string> record_script_provenance_from_source(
    runtime::ToolSessionState& session, const std::filesystem::path& source, const std::filesystem::path& destination,
    std::optional<runtime::PathHandleKind> source_handle_kind, std::string_view source_ref);

// The provenance an existing Python script at `source` would pass on.
std::optional<ScriptProvenanceCandidate> provenance_candidate_from_source_path(
    const runtime::ToolSessionState& session, const std::filesystem::path& source,
    std::optional<runtime::PathHandleKind> handle_kind, std::optional<std::string_view> reference);

// Remembers a handle reference of a Python script the agent read this turn.
void record_current_turn_python_source_ref(runtime::ToolSessionState& session, std::string_view reference,
                                           const std::filesystem::path& resolved);

}  // namespace ostrel::tools
