/*
 * Parses the reference for its token and looks that up in one of two session maps, one for kinds
 * and one for metadata.
 */
#include "tools/files/handle_lookups.hpp"

#include "runtime/path_handles.hpp"

namespace ostrel::tools {

std::optional<runtime::PathHandleKind> path_handle_kind_for_ref(const runtime::ToolSessionState& session,
                                                                std::string_view reference) {
  auto parsed = runtime::parse_handle_ref(reference);
  if (!parsed) return std::nullopt;
  auto found = session.path_handles.find(parsed->token);
  if (found == session.path_handles.end()) return std::nullopt;
  // The kind is returned by value, so unlike the metadata pointer it outlives changes to the map.
  return found->second.kind;
}

const runtime::PathHandleMetadata* path_handle_metadata_for_ref(const runtime::ToolSessionState& session,
                                                               std::string_view reference) {
  auto parsed = runtime::parse_handle_ref(reference);
  if (!parsed) return nullptr;
  // `path_handles` is not consulted, so a token with a kind may still give null here.
  auto found = session.path_handle_metadata.find(parsed->token);
  return found == session.path_handle_metadata.end() ? nullptr : &found->second;
}

}  // namespace ostrel::tools
