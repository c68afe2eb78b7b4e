#pragma once
// Skill packages: one skill folder packed into a ZIP archive (".skill", or a
// ".zip" handed in). A package is never read in place: it is staged into a
// fresh folder of the application's temporary folder, checked there, and
// described by a preview. The records here are what staging, preview and
// export hand their callers, each written as JSON in its declared key order.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"

namespace ostrel::skills {

// What staging accepts from an archive from outside.
inline constexpr std::uint64_t max_skill_package_entries = 2048;
inline constexpr std::uint64_t max_skill_package_bytes = 67108864;  // declared and written, all files together
inline constexpr std::uint64_t max_skill_package_expansion = 100;   // declared size over compressed size
inline constexpr std::uint64_t skill_package_expansion_floor = 1048576;  // smaller entries may expand freely

struct StagedSkillPackage {
  std::string package_format;  // "skill" or "zip"
  std::filesystem::path skill_dir;    // `skill` inside the staging folder
  std::filesystem::path staging_dir;  // the caller removes it when done
};

// A blocking problem at a package root that automatic repair may fix.
struct SkillPackageIssue {
  std::string kind = "root_package_issue";
  std::optional<std::string> repair_kind;
  std::string failing_path;
  std::optional<std::string> suggested_path;
  std::string hint;
  std::optional<std::string> reason;

  static constexpr infra::RecordForm form{.name = "SkillPackageIssue"};
  static void describe(auto& f, auto& r) {
    f.required("kind", r.kind);
    f.nullable("repair_kind", r.repair_kind);
    f.required("failing_path", r.failing_path);
    f.nullable("suggested_path", r.suggested_path);
    f.required("hint", r.hint);
    f.nullable("reason", r.reason);
  }
  bool operator==(const SkillPackageIssue&) const = default;
};

// The issue raised for a legacy manifest file at the root, without and with
// a skill.manifest.json beside it.
SkillPackageIssue legacy_manifest_alias_issue(std::string_view path);
SkillPackageIssue legacy_manifest_alias_conflict_issue(std::string_view path);

// "SKILL_PACKAGE_PATH_FORBIDDEN: " and a compact JSON object of the issue
// with `error_code`, keys in alphabetical order, null for absent fields.
std::string structured_skill_package_issue_error(std::string_view error_code, const SkillPackageIssue& issue);

struct SkillPackageWarning {
  std::string kind;
  std::string message;
  std::vector<std::string> entries;  // root entries, folders with a trailing "/"

  static constexpr infra::RecordForm form{.name = "SkillPackageWarning"};
  static void describe(auto& f, auto& r) {
    f.required("kind", r.kind);
    f.optional("message", r.message);
    f.defaulted("entries", r.entries);
  }
  bool operator==(const SkillPackageWarning&) const = default;
};

struct SkillPackageFileSummary {
  std::uint64_t file_count = 0;
  bool has_manifest = false;
  std::uint64_t script_count = 0;
  std::uint64_t reference_count = 0;
  std::uint64_t asset_count = 0;
  bool has_scripts = false;
  bool has_references = false;
  bool has_assets = false;

  static constexpr infra::RecordForm form{.name = "SkillPackageFileSummary"};
  static void describe(auto& f, auto& r) {
    f.required("file_count", r.file_count);
    f.required("has_manifest", r.has_manifest);
    f.required("script_count", r.script_count);
    f.required("reference_count", r.reference_count);
    f.required("asset_count", r.asset_count);
    f.required("has_scripts", r.has_scripts);
    f.required("has_references", r.has_references);
    f.required("has_assets", r.has_assets);
  }
  bool operator==(const SkillPackageFileSummary&) const = default;
};

struct SkillPackageConflict {
  std::string kind;  // "OFFICIAL_NAME_RESERVED" or "USER_SKILL_EXISTS"
  std::string message;
  bool blocking = false;
  std::optional<std::string> existing_source;

  static constexpr infra::RecordForm form{.name = "SkillPackageConflict"};
  static void describe(auto& f, auto& r) {
    f.required("kind", r.kind);
    f.required("message", r.message);
    f.required("blocking", r.blocking);
    f.nullable("existing_source", r.existing_source);
  }
  bool operator==(const SkillPackageConflict&) const = default;
};

struct SkillPackagePreview {
  std::string package_path;
  std::string package_format;
  std::string detected_name;
  std::string effective_target_name;
  std::string author;
  std::string description;
  SkillPackageFileSummary file_summary;
  std::vector<SkillPackageWarning> warnings;
  std::vector<SkillPackageConflict> conflicts;
  bool can_install = true;

  static constexpr infra::RecordForm form{.name = "SkillPackagePreview"};
  static void describe(auto& f, auto& r) {
    f.required("package_path", r.package_path);
    f.required("package_format", r.package_format);
    f.required("detected_name", r.detected_name);
    f.required("effective_target_name", r.effective_target_name);
    f.optional("author", r.author);
    f.required("description", r.description);
    f.required("file_summary", r.file_summary);
    f.required("warnings", r.warnings);
    f.required("conflicts", r.conflicts);
    f.required("can_install", r.can_install);
  }
  bool operator==(const SkillPackagePreview&) const = default;
};

struct PreparedSkillPackage {
  SkillPackagePreview preview;
  std::filesystem::path skill_dir;
  std::filesystem::path staging_dir;  // the caller removes it when done
  std::string detected_name;
};

struct ExportedSkillPackage {
  std::string skill;
  std::string source;  // "user" or "official"
  std::string status;  // "active" or "disabled"
  std::string package_path;
  std::string package_format;
  SkillPackageFileSummary file_summary;

  static constexpr infra::RecordForm form{.name = "ExportedSkillPackage"};
  static void describe(auto& f, auto& r) {
    f.required("skill", r.skill);
    f.required("source", r.source);
    f.required("status", r.status);
    f.required("package_path", r.package_path);
    f.required("package_format", r.package_format);
    f.optional("file_summary", r.file_summary);
  }
  bool operator==(const ExportedSkillPackage&) const = default;
};

// Removes a folder with everything inside; a failure is ignored.
void remove_dir_quietly(const std::filesystem::path& dir);

}  // namespace ostrel::skills
