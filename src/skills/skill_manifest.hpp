#pragma once
// The record of a skill's `skill.manifest.json`: metadata texts, the Python
// runtime block, credentials, MCP servers, tests, outputs and every other
// top-level key. Reading checks JSON types only and keeps texts and lists as
// given; normalisation is skill_manifest_normalization.hpp.
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::skills {

struct SkillRuntimeManifest {
  std::optional<std::string> python_version;
  std::vector<std::string> dependencies;  // single-line requirement entries
  bool isolated_env = false;              // a Python environment of the skill's own

  // No version, no dependencies and a shared environment: left out on writing.
  bool empty() const { return !python_version && dependencies.empty() && !isolated_env; }
  bool operator==(const SkillRuntimeManifest&) const = default;
};

struct SkillManifestOutputDescriptor {
  std::optional<std::string> name;
  std::optional<std::string> format;
  std::optional<std::string> description;
  bool operator==(const SkillManifestOutputDescriptor&) const = default;
};

// A plain text or a descriptor.
using SkillManifestOutput = std::variant<std::string, SkillManifestOutputDescriptor>;

struct SkillManifestDocument {
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> description;
  std::optional<std::string> author;
  std::optional<std::string> alias;
  SkillRuntimeManifest runtime;
  std::vector<std::string> credentials;
  std::vector<std::string> mcp_dependencies;
  std::vector<std::string> tests;
  std::vector<SkillManifestOutput> outputs;
  // Every other top-level key with its value (objects inside ordered by key).
  std::map<std::string, infra::Json> extra_fields;

  bool operator==(const SkillManifestDocument&) const = default;

  // The whole text as one manifest: strict JSON, a known key at most once,
  // at most 127 levels of nesting, only white space after the object. Every
  // error ends in " at line L column C".
  static std::expected<SkillManifestDocument, std::string> read_from_json_text(std::string_view text);
  // The same over a parsed value, members taken in key order; no positions.
  static std::expected<SkillManifestDocument, std::string> read_from_json_value(const infra::OrderedJson& value);
  // Two-space indented, no final newline: the five texts (null when absent),
  // `runtime` unless empty, the four lists, then the other keys.
  std::string write_pretty_json() const;
};

// A plain output as a string, a descriptor as {name, format, description}
// with null for what is absent.
infra::OrderedJson manifest_output_json(const SkillManifestOutput& output);

// Trims every output (texts and descriptor members; blank ones become absent),
// drops the empty ones, and orders them by their compact JSON form, keeping
// the first of equal ones: plain outputs come before descriptors.
std::vector<SkillManifestOutput> normalize_manifest_outputs(const std::vector<SkillManifestOutput>& outputs);

// The manifest file at `path`, read and checked: the system's text when it
// cannot be read, "stream did not contain valid UTF-8", or
// "SKILL_MANIFEST_INVALID: invalid JSON in {path}: {error}".
std::expected<SkillManifestDocument, std::string> read_skill_manifest_file(const std::filesystem::path& path);

}  // namespace ostrel::skills
