#pragma once
// Rebuilding long-term memory from the transcripts of every session: the
// state is marked "rebuilding", the index emptied, and each session's
// `chat.md` indexed again with the ingest's snapshot and embedding steps, one
// session after the other. The write lock is held only while the store or
// the state is written, never while transcripts are read or embeddings
// computed. At most one rebuild runs in the process; a request meanwhile is
// answered with the current ("rebuilding") status. A failure is recorded as
// the "failed" state and answered as that status. A rebuild cut off by a
// stop (the program ending) records nothing: the next status read turns the
// "rebuilding" it left into "failed".
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "memory/memory_state.hpp"

namespace ostrel::memory {

struct RebuildTarget {
  std::string session_id;  // the session folder's name, trimmed
  std::filesystem::path chat_path;
  std::optional<std::string> skill_context;  // from the stored runtime state
};

// The session folders holding a "chat.md" whose names are UTF-8 and not
// blank, sorted by session id (bytes). No sessions folder: no targets.
std::expected<std::vector<RebuildTarget>, std::string> collect_rebuild_targets();

// The rebuild proper; the "ready" status or the error of the step that failed.
std::expected<SidebarSemanticMemoryStatus, std::string> rebuild_semantic_memory_inner(const std::stop_token& stop = {});

// Records "failed" with `error` and the store's fragment count.
std::expected<SidebarSemanticMemoryStatus, std::string> record_semantic_memory_rebuild_failure(
    const std::string& error);

// The command: with memory off, or while another rebuild runs, the current
// status and nothing else; otherwise the rebuild's status.
std::expected<SidebarSemanticMemoryStatus, std::string> sidebar_rebuild_semantic_memory(
    const std::stop_token& stop = {});

}  // namespace ostrel::memory
