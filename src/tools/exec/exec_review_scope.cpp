#include "tools/exec/exec_review_scope.hpp"

#include <algorithm>
#include <set>

#include "infra/files/path_status.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;

std::string canonical_or_recorded(const fs::path& path) {
  std::error_code ec;
  auto canonical = infra::canonical_path(path, ec);
  return infra::utf8_sanitize((ec ? path : canonical).string());
}

}  // namespace

namespace {

std::vector<std::string> scope_roots(const runtime::ToolSessionState& state, bool runtime::PathHandleEntry::*access) {
  std::set<std::string> roots;
  for (const auto& [token, entry] : state.path_handles)
    if (entry.*access) roots.insert(canonical_or_recorded(entry.resolved_path));
  roots.insert(canonical_or_recorded(state.session_dir));
  return {roots.begin(), roots.end()};
}

}  // namespace

std::vector<std::string> collect_exec_writable_scope_roots(const runtime::ToolSessionState& state) {
  return scope_roots(state, &runtime::PathHandleEntry::writable);
}

std::vector<std::string> collect_exec_readable_scope_roots(const runtime::ToolSessionState& state) {
  return scope_roots(state, &runtime::PathHandleEntry::readable);
}

fs::path canonicalize_exec_review_scope_path(const fs::path& path) {
  std::error_code ec;
  auto canonical = infra::canonical_path(path, ec);
  if (!ec) return canonical;
  for (auto ancestor = path.parent_path(); !ancestor.empty(); ancestor = ancestor.parent_path()) {
    std::error_code status_ec;
    if (fs::exists(fs::status(ancestor, status_ec))) {
      auto base = infra::canonical_path(ancestor, ec);
      if (ec) return path;
      return base / path.lexically_relative(ancestor);
    }
    if (ancestor == ancestor.parent_path()) break;
  }
  return path;
}

bool exec_review_candidate_is_within_scope(const fs::path& candidate, const std::vector<std::string>& roots) {
  auto canonical = canonicalize_exec_review_scope_path(candidate);
  return std::ranges::any_of(roots, [&](const std::string& root) {
    return infra::path_starts_with(canonical, canonicalize_exec_review_scope_path(root));
  });
}

fs::path exec_review_candidate_path(std::string_view text, const fs::path& cwd) {
  fs::path path{std::string(text)};
  return path.is_absolute() ? path : cwd / path;
}

}  // namespace ostrel::tools
