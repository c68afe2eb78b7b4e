#pragma once
// What the session knows of the handle a reference starts with: its kind and
// its metadata. The relative part of the reference plays no role; a text that
// is not a handle reference, or an unknown token, gives none.
#include <optional>
#include <string_view>

#include "runtime/path_handle_records.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::tools {

std::optional<runtime::PathHandleKind> path_handle_kind_for_ref(const runtime::ToolSessionState& session,
                                                                std::string_view reference);

// Points into the session's metadata map; valid while the map is unchanged.
const runtime::PathHandleMetadata* path_handle_metadata_for_ref(const runtime::ToolSessionState& session,
                                                               std::string_view reference);

}  // namespace ostrel::tools
