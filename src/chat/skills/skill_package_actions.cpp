#include "chat/skills/skill_package_actions.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "infra/log/log.hpp"
#include "infra/records/record.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "llm/structured_tool_error.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/user_preferences.hpp"
#include "skills/skill_package_install.hpp"
#include "skills/skill_package_repair.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

template <class Record>
Json record_json(const Record& record) {
  return Json(infra::write_json(record));
}

std::optional<std::string> given(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string trimmed(infra::trim_whitespace(*text));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

bool names_regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool names_directory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

Json SkillInstallInputSource::install_ref_payload() const {
  if (is_package()) return Json{{"package_ref", reference}, {"package_path", infra::path_text(path)}};
  return Json{{"source_dir_ref", reference}, {"source_dir_path", infra::path_text(path)}};
}

void insert_optional_phase_string_arg(Json& args, std::string_view key, const std::optional<std::string>& text) {
  if (auto value = given(text)) args[std::string(key)] = *value;
}

Json SkillInstallInputSource::build_phase_args(const std::optional<std::string>& target,
                                               const std::optional<std::string>& skill) const {
  Json args = Json::object();
  insert_optional_phase_string_arg(args, "target_name", given(target) ? target : skill);
  insert_optional_phase_string_arg(args, "skill", skill);
  insert_optional_phase_string_arg(args, is_package() ? "package_ref" : "source_dir_ref", reference);
  return args;
}

std::expected<fs::path, std::string> resolve_skill_package_path(const runtime::SessionState& session,
                                                                std::string_view package_ref) {
  const std::string reference(infra::trim_whitespace(package_ref));
  if (reference.empty()) return std::unexpected(std::string("SKILL_PACKAGE_REF_REQUIRED"));
  if (reference.starts_with("@")) {
    auto resolved = runtime::resolve_handle_ref(session, reference, runtime::FsPathIntent::read);
    if (resolved) return resolved;
    if (llm::extract_runtime_error_code(resolved.error()) != std::optional<std::string>("PATH_HANDLE_NOT_FOUND"))
      return resolved;
    if (reference == "@package") {
      infra::log_event("WARN", "skill.package.repair.handle_error",
                       Json{{"requested_ref", "@package"}, {"reason", "missing_repair_flow_context"}});
      return std::unexpected(std::string(
          "SKILL_PACKAGE_HANDLE_NOT_FOUND: '@package' is not registered for this turn. The package repair flow "
          "context may be missing; restart the repair flow from the Skills sidebar or pass a valid absolute package "
          "path"));
    }
    if (session.path_handles.contains("@package")) {
      infra::log_event("WARN", "skill.package.repair.handle_error",
                       Json{{"requested_ref", reference}, {"hint_ref", "@package"}});
      return std::unexpected(std::string(
          "SKILL_PACKAGE_HANDLE_NOT_FOUND: use '@package' for the current repair flow package, or pass a valid "
          "absolute package path"));
    }
    return resolved;
  }
  const fs::path path = runtime::expand_tilde_path(reference);
  if (names_regular_file(path)) return path;
  return std::unexpected("SKILL_PACKAGE_NOT_FOUND: " + infra::path_text(path));
}

std::expected<SkillInstallInputSource, std::string> resolve_skill_install_input_source(
    const runtime::SessionState& session, const std::optional<std::string>& package_ref,
    const std::optional<std::string>& source_dir_ref, std::string_view action) {
  const auto package = given(package_ref);
  const auto folder = given(source_dir_ref);
  if (package) {
    if (folder)
      return std::unexpected(fmt::format(
          "SKILL_INSTALL_SOURCE_AMBIGUOUS: provide either package_ref or source_dir_ref for {}, not both", action));
    auto path = resolve_skill_package_path(session, *package);
    if (!path) return std::unexpected(std::move(path.error()));
    return SkillInstallInputSource{SkillInstallInputSource::Kind::package_file, *package, std::move(*path)};
  }
  if (!folder) return std::unexpected(fmt::format("Either package_ref or source_dir_ref is required for {}", action));
  if (!folder->starts_with("@"))
    return std::unexpected(fmt::format("PATH_HANDLE_REQUIRED: source_dir_ref '{}' must use a handle reference", *folder));
  auto path = runtime::resolve_handle_ref(session, *folder, runtime::FsPathIntent::read);
  if (!path) return std::unexpected(std::move(path.error()));
  std::string text = infra::path_text(*path);
  std::ranges::replace(text, '\\', '/');
  if (infra::ascii_lowercase(text).find("/source_index/") != std::string::npos)
    return std::unexpected(fmt::format(
        "SOURCE_INDEX_INTERNAL_ONLY: source_dir_ref '{}' resolves to Ostrel's internal source_index runtime directory",
        *folder));
  if (!names_directory(*path))
    return std::unexpected(fmt::format("SKILL_SOURCE_DIR_REF_INVALID: '{}' must resolve to a directory", *folder));
  return SkillInstallInputSource{SkillInstallInputSource::Kind::source_dir, *folder, std::move(*path)};
}

Json skill_package_preview_payload(const skills::SkillPackagePreview& preview) { return record_json(preview); }

std::expected<skills::SkillPackagePreview, std::string> preview_skill_install_source(
    const skills::SkillManager& skills, const SkillInstallInputSource& source,
    const std::optional<std::string>& target_name) {
  return source.is_package() ? skills.preview_skill_package(source.path, target_name)
                             : skills.preview_skill_source_dir(source.path, target_name);
}

std::expected<Json, std::string> export_skill_package_action(const skills::SkillManager& skills, std::string_view name) {
  auto exported = skills.export_user_skill(name);
  if (!exported) return std::unexpected(std::move(exported.error()));
  Json result = record_json(*exported);
  result["success"] = true;
  result["action"] = "export";
  result["artifacts"] = Json::array({result["package_path"]});
  return result;
}

std::expected<Json, std::string> preview_skill_install_source_action(const skills::SkillManager& skills,
                                                                     SkillInstallInputSource source,
                                                                     const std::optional<std::string>& target_name) {
  auto preview = preview_skill_install_source(skills, source, target_name);
  if (!preview) return std::unexpected(std::move(preview.error()));
  Json result = source.install_ref_payload();
  const Json payload = skill_package_preview_payload(*preview);
  for (const auto& [key, value] : payload.items()) result[key] = value;
  result["success"] = true;
  result["action"] = "preview_install";
  return result;
}

std::expected<Json, std::string> repair_skill_package_action(const runtime::SessionState& session,
                                                             const skills::SkillManager& skills,
                                                             const std::string& package_ref,
                                                             const std::optional<std::string>& target_name) {
  auto path = resolve_skill_package_path(session, package_ref);
  if (!path) return std::unexpected(std::move(path.error()));
  auto repaired = skills.repair_skill_package(*path, target_name);
  if (!repaired) return std::unexpected(std::move(repaired.error()));
  Json result = record_json(*repaired);
  result["success"] = !repaired->needs_chat_fallback;
  result["action"] = "repair_package";
  result["package_ref"] = package_ref;
  return result;
}

}  // namespace ostrel::chat
