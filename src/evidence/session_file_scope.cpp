/*
 * Decides session membership by resolving both sides the same way before a path prefix test; an
 * empty session folder or a failed resolution answers false.
 */
#include "evidence/session_file_scope.hpp"

#include "infra/files/user_data_paths.hpp"
#include "runtime/path_handles.hpp"

namespace ostrel::evidence {

bool within_session_folder(const std::filesystem::path& session_dir, const std::filesystem::path& path) {
  if (session_dir.empty()) return false;
  auto root = runtime::canonicalize_existing_ancestor(session_dir);
  auto target = runtime::canonicalize_existing_ancestor(path);
  return root && target && infra::path_starts_with(*target, *root);
}

}  // namespace ostrel::evidence
