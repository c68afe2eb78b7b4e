#include "chat/skills/skill_authoring_steps.hpp"

#include <algorithm>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/script_provenance.hpp"
#include "runtime/session_access.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;
namespace fs = std::filesystem;

std::string normalized_script_path(std::string_view path) {
  std::string out(infra::trim_whitespace(path));
  std::ranges::replace(out, '\\', '/');
  return out;
}

}  // namespace

bool is_skill_scripts_python_path(std::string_view path) {
  const std::string normalized = normalized_script_path(path);
  if (normalized.size() < 8 || !normalized.starts_with("scripts/")) return false;
  const std::string_view name = std::string_view(normalized).substr(normalized.rfind('/') + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return infra::equals_ignore_ascii_case(name.substr(dot + 1), "py");
}

std::vector<std::string> collect_skill_mutation_warnings(const std::vector<std::string>& input_warnings,
                                                         const std::vector<std::string>& mutation_warnings) {
  std::vector<std::string> all = input_warnings;
  all.insert(all.end(), mutation_warnings.begin(), mutation_warnings.end());
  std::ranges::sort(all);
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

void append_skill_mutation_warning(Json& result, std::string warning) {
  if (infra::trim_whitespace(warning).empty() || !result.is_object()) return;
  auto found = result.find("warnings");
  if (found == result.end() || !found->is_array()) {
    result["warnings"] = Json::array();
    found = result.find("warnings");
  }
  for (const Json& existing : *found)
    if (existing.is_string() && existing.get_ref<const std::string&>() == warning) return;
  found->push_back(std::move(warning));
}

std::expected<void, std::string> sync_skill_script_provenance(runtime::SessionState& session, const fs::path& skill_dir,
                                                              const std::vector<std::string>& changed_paths,
                                                              const std::vector<std::string>& removed_paths,
                                                              runtime::SessionScriptProvenanceKind kind,
                                                              const std::set<std::string>& imported_paths) {
  std::set<std::string> imported;
  for (const std::string& path : imported_paths) imported.insert(normalized_script_path(path));
  const std::string derived_from = infra::path_text(skill_dir);
  bool touched = false;
  for (const std::string& path : changed_paths) {
    if (!is_skill_scripts_python_path(path)) continue;
    const std::string relative = normalized_script_path(path);
    auto record = runtime::upsert_script_provenance_with_origin(session, skill_dir / relative, kind, derived_from,
                                                                std::nullopt, imported.contains(relative));
    if (!record) return std::unexpected(std::move(record.error()));
    touched = true;
  }
  for (const std::string& path : removed_paths) {
    if (!is_skill_scripts_python_path(path)) continue;
    if (runtime::remove_script_provenance(session, skill_dir / normalized_script_path(path))) touched = true;
  }
  if (touched) return runtime::persist_session_runtime_state(session);
  return {};
}

std::expected<bool, std::string> authorize_with_phase_tracking(const SkillMutationAuthorization& request,
                                                               SkillMutationPhaseTracker& tracker) {
  tracker.emit("executing", "awaiting_approval");
  auto answer = authorize_skill_mutation(request.app, request.manager, request.request_id, request.tool_call_id,
                                         request.action, request.approval);
  if (answer) tracker.complete_awaiting_approval(*answer);
  return answer;
}

}  // namespace ostrel::chat
