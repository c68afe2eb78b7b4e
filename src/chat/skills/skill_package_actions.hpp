#pragma once
// The skills tool's package work that installs nothing: a user skill
// exported as a package, a package file or a skill source folder previewed
// before an install, and a package repaired into the repairs folder. Also the
// resolvers that turn the model's references into paths, which the install
// uses too: a package by handle or by local file path, a source folder only
// by handle and never inside the internal source index.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_package.hpp"

namespace ostrel::chat {

struct SkillInstallInputSource {
  enum class Kind { package_file, source_dir };
  Kind kind = Kind::package_file;
  std::string reference;  // trimmed
  std::filesystem::path path;

  bool is_package() const { return kind == Kind::package_file; }
  // {"package_ref", "package_path"} or {"source_dir_ref", "source_dir_path"}.
  infra::Json install_ref_payload() const;
  // "target_name" (the target, else the skill), "skill" and the reference
  // key, each only when its trimmed text is not blank.
  infra::Json build_phase_args(const std::optional<std::string>& target,
                               const std::optional<std::string>& skill) const;
};

// Sets `key` to the trimmed text when it is present and not blank.
void insert_optional_phase_string_arg(infra::Json& args, std::string_view key, const std::optional<std::string>& text);

// A handle read for reading and its path returned unchecked (the two
// "@package" refusals logged), or a local path with "~" expanded that must be
// a regular file.
std::expected<std::filesystem::path, std::string> resolve_skill_package_path(const runtime::SessionState& session,
                                                                             std::string_view package_ref);

// Exactly one of the two references; `action` names the call in the messages.
std::expected<SkillInstallInputSource, std::string> resolve_skill_install_input_source(
    const runtime::SessionState& session, const std::optional<std::string>& package_ref,
    const std::optional<std::string>& source_dir_ref, std::string_view action);

infra::Json skill_package_preview_payload(const skills::SkillPackagePreview& preview);

// The preview of either kind of source.
std::expected<skills::SkillPackagePreview, std::string> preview_skill_install_source(
    const skills::SkillManager& skills, const SkillInstallInputSource& source,
    const std::optional<std::string>& target_name);

std::expected<infra::Json, std::string> export_skill_package_action(const skills::SkillManager& skills,
                                                                    std::string_view name);
std::expected<infra::Json, std::string> preview_skill_install_source_action(const skills::SkillManager& skills,
                                                                            SkillInstallInputSource source,
                                                                            const std::optional<std::string>& target_name);
// `success` is false (not a failure) when the repair needs the chat to finish it.
std::expected<infra::Json, std::string> repair_skill_package_action(const runtime::SessionState& session,
                                                                    const skills::SkillManager& skills,
                                                                    const std::string& package_ref,
                                                                    const std::optional<std::string>& target_name);

}  // namespace ostrel::chat
