#pragma once
// Checks that a skill folder follows the skill format: a SKILL.md whose front
// matter carries a well-formed name and description, a sane manifest, and a
// root holding only the canonical entries. Reads the folder, never changes
// it, and stops at the first problem: a result is valid with no issues, or
// invalid with exactly one error.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"

namespace ostrel::skills {

struct ValidationIssue {
  std::string code;  // e.g. "SKILL_MD_MISSING"
  std::string message;

  static constexpr infra::RecordForm form{.name = "ValidationIssue"};
  static void describe(auto& f, auto& r) {
    f.required("code", r.code);
    f.required("message", r.message);
  }
  bool operator==(const ValidationIssue&) const = default;
};

struct ValidationResult {
  std::vector<ValidationIssue> errors;
  std::vector<ValidationIssue> warnings;
  bool valid = true;

  static ValidationResult fail(std::string code, std::string message);
  // "Skill structure is valid.", or a header line followed by one
  // "[ERROR code] message" line per error and one "[WARN code] message" line
  // per warning.
  std::string to_summary_string() const;
  bool operator==(const ValidationResult&) const = default;
};

// Never fails as an operation: every problem is the result's one error.
ValidationResult validate_skill_structure(const std::filesystem::path& skill_dir);

// The first problem of the folder's skill.manifest.json; none when it is
// absent or sound.
std::optional<std::string> validate_manifest(const std::filesystem::path& skill_dir);
// The problem of one trimmed, non-empty runtime.dependencies entry: more than
// one line, a pip option, or a pip command.
std::optional<std::string> validate_requirement_entry(std::string_view entry);
// The first root entry, in the order of the lower-cased names, that has no
// place in a skill folder.
std::optional<std::string> validate_root_layout(const std::filesystem::path& skill_dir);
// A JSON object file with at least one key a skill manifest has.
bool manifest_like_json(const std::filesystem::path& path);

// The front matter as the validator reads it: the lines between a first line
// "---" and the next line "---" (each trimmed), joined with line feeds.
std::optional<std::string> cut_validator_front_matter(std::string_view markdown);
// Key lines "key: value" (one pair of matching quotes stripped from the
// value) and indented continuation lines; comments and blank lines skipped.
// None for a key line without ":" or an empty key, or an indented line before
// any key. Never fails otherwise, whatever the text.
std::optional<std::map<std::string, std::string>> parse_validator_front_matter(std::string_view block);

}  // namespace ostrel::skills
