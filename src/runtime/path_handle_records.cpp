#include "runtime/path_handle_records.hpp"

namespace ostrel::runtime {

std::string_view path_handle_kind_text(PathHandleKind kind) {
  switch (kind) {
    case PathHandleKind::session: return "session";
    case PathHandleKind::skill_workspace: return "skill_workspace";
    case PathHandleKind::skill: return "skill";
    case PathHandleKind::script_dir: return "script_dir";
    case PathHandleKind::upload: return "upload";
    case PathHandleKind::mounted_folder: return "mounted_folder";
    case PathHandleKind::persistent_file: return "persistent_file";
    case PathHandleKind::tool_output: return "tool_output";
  }
  return "session";
}

std::string_view fs_path_intent_text(FsPathIntent intent) {
  return intent == FsPathIntent::write ? "write" : "read";
}

bool is_durable_path_handle_kind(PathHandleKind kind) {
  return kind == PathHandleKind::upload || kind == PathHandleKind::persistent_file ||
         kind == PathHandleKind::tool_output;
}

bool PathHandleMetadata::empty() const {
  return !mime_type && !content_kind && !original_type && !normalized_read_target &&
         !registered_at_ms;
}

}  // namespace ostrel::runtime
