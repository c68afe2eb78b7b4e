#pragma once
// The session's folders, root handles and recoverable artifacts as the
// registry snapshot lists them, and the stored search data recognised among
// tool outputs. Paths are left out when the caller withholds them.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "context_packs/progress_pack_snapshots.hpp"
#include "runtime/session_state.hpp"
#include "skills/registry_pack.hpp"

namespace ostrel::skills {

struct ArtifactRegistrySnapshot {
  std::vector<context_packs::ArtifactHandleSnapshot> handles;  // newest first, at most 24
  std::uint64_t omitted_count = 0;                              // candidates beyond those

  bool operator==(const ArtifactRegistrySnapshot&) const = default;
};

// Every folder mount, by mount id.
std::vector<WorkingFolderSnapshot> working_folder_snapshots(const runtime::SessionState& session, bool omit_paths);

// Session, mounted-folder, "@skillws:" and "@skillfs:" handles, plus a mount
// whose "@folder:" handle is not registered but whose root is an existing
// absolute folder; by handle.
std::vector<HandleRootSnapshot> handle_root_snapshots(const runtime::SessionState& session, bool omit_paths);

// Upload, persistent-file and tool-output handles and the image assets, by
// registration time (newest first; untimed last), then rank, then handle.
ArtifactRegistrySnapshot artifact_registry_snapshot(const runtime::SessionState& session, bool omit_paths);

// A readable tool output whose handle or path names search results or a
// search trace; none for anything else.
std::optional<context_packs::StructuredDataSourceSnapshot> structured_search_data_source_snapshot(
    std::string_view handle, const runtime::PathHandleEntry& entry);

}  // namespace ostrel::skills
