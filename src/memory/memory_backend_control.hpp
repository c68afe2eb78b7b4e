#pragma once
// Turning long-term memory on and off and clearing it, as the sidebar asks.
// Each operation holds the store's write lock from start to end and answers
// the new status, or the text of the first step that failed (the steps done
// before it stay done). Disabling and clearing raise the write epoch before
// they touch the store or the state, so ingest tasks started earlier drop
// their writes. Enabling and clearing also remove the leftovers of the
// earlier storage backend; disabling leaves everything on disk as it is.
#include <expected>
#include <string>

#include "memory/memory_state.hpp"

namespace ostrel::memory {

// The leftovers inside the memory folder: the folders "db" and
// "runtime_workspace" and the file "lancedb_worker.py".
inline constexpr std::string_view legacy_worker_file_name = "lancedb_worker.py";

// Sets the preference `semantic_memory_enabled`, saving the whole record
// (starting from the defaults when the preferences cannot be read).
std::expected<void, std::string> save_semantic_memory_enabled(bool enabled);

std::expected<void, std::string> remove_legacy_backend_artifacts();

// "ready", or "failed" with the compatibility text when the stored index was
// made with another embedding model (the preference is on either way).
std::expected<SidebarSemanticMemoryStatus, std::string> enable_semantic_memory_backend();

// "disabled" with the old state's count and time; the store is untouched.
std::expected<SidebarSemanticMemoryStatus, std::string> disable_semantic_memory_backend();

// Memory on: the rows deleted and the file vacuumed, "ready" with 0.
// Memory off: the store's files removed, "disabled" with 0.
std::expected<SidebarSemanticMemoryStatus, std::string> clear_semantic_memory();

}  // namespace ostrel::memory
