#pragma once
// The skill registry as the chat turn sees it: the installed skills found in
// the skill folders of the user-data root, each folder holding a SKILL.md
// whose front matter names the skill. Manifests and identities are read from
// a skill's folder on demand.
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "skills/skill_manifest.hpp"
#include "skills/skill_markdown.hpp"
#include "skills/skill_paths.hpp"
#include "skills/skills_state.hpp"

namespace ostrel::skills {

enum class SkillSource { system, official, user };

struct SkillInfo {
  std::string name;
  std::filesystem::path dir;
  SkillSource source = SkillSource::user;
  // No skill is disabled until the skills keep a state of their own.
  bool disabled = false;

  bool is_user_skill() const { return source == SkillSource::user; }
  bool is_system_skill() const { return source == SkillSource::system; }
};

struct SkillIdentity {
  std::string name;
  std::optional<std::string> author;
  std::optional<std::string> visibility;
  std::optional<std::string> description;
  std::optional<std::string> url;
  std::optional<std::string> version;
};

struct SkillRoot {
  std::filesystem::path dir;
  SkillSource source = SkillSource::user;
};

// `^[a-z0-9][a-z0-9_-]{1,63}` to the very end of the text (a trailing line
// feed fails), compiled once per process.
bool is_valid_skill_name(std::string_view name);
// An ASCII letter or digit, "_" or "-": what a skill name is made of before
// it is lower-cased.
bool is_skill_name_char(char c);

class SkillManager {
 public:
  // Over the skill store's paths, resolved afresh (SkillPaths::from_user_data_paths),
  // writing one "[skill] SkillManager initialized (...)" line. Discovery scans
  // the hub skills (official) and the user skills.
  static std::expected<SkillManager, std::string> create();
  static SkillManager over_paths(SkillPaths paths);
  // Roots are scanned in order; the first skill of a name wins.
  explicit SkillManager(std::vector<SkillRoot> roots) : roots_(std::move(roots)) {}

  const SkillPaths& paths() const { return paths_; }

  // The skills state file (skills_state.cpp). Reading never fails: a missing,
  // unreadable or malformed file is the empty store. A write replaces the
  // whole file atomically, normalised and stamped with the current time; it
  // fails with "User skills state path unavailable" without a user skills
  // root, else with the file system's text, leaving the old file whole.
  SkillsStateStore read_state_store() const;
  std::expected<void, std::string> write_state_store(SkillsStateStore store) const;
  // Disabling records the entry with `reason` (none clears an earlier one);
  // enabling removes it. Either way the file is rewritten.
  std::expected<void, std::string> set_disabled_state(std::string_view name, bool disabled,
                                                      std::optional<std::string> reason) const;
  std::expected<void, std::string> clear_skill_state(std::string_view name) const;

  std::map<std::string, SkillInfo> discover_all_skills() const;
  std::optional<SkillInfo> get_skill_info(std::string_view name) const;

  static bool is_valid_skill_name(std::string_view name) { return skills::is_valid_skill_name(name); }

  // SKILL.md checks (skill_markdown.cpp). The front matter must be a YAML
  // mapping whose `name` is a string equal to `name` once trimmed and whose
  // `description` is a non-blank string; the summary gives the name and the
  // description's length in characters. Errors start "SKILL_VALIDATION_ERROR: ".
  static std::expected<SkillMutationValidation, std::string> validate_skill_markdown(std::string_view name,
                                                                                     std::string_view markdown);
  // The distinct `references/`, `scripts/` and `assets/` paths the text
  // mentions at its start or after white space, a quote, a backtick, "(" or
  // "[", in byte order.
  static std::vector<std::string> collect_referenced_skill_paths(std::string_view markdown);

  // Manifest normalisation (skill_manifest_normalization.cpp). The record for
  // the skill `name`: its name set, texts trimmed, lists sorted without
  // repeats, outputs normalised; fails when the manifest names another skill,
  // the alias breaks its rule or a dependency entry is no requirement entry.
  static std::expected<SkillManifestDocument, std::string> normalize_skill_manifest(
      std::string_view name, const SkillManifestDocument& manifest);
  // The folder's skill.manifest.json, normalised for `name`: none when nothing
  // can be found at that path, the system's text when it cannot be read as
  // UTF-8 text, "SKILL_MANIFEST_INVALID: invalid JSON in {path}: {error}" when
  // it is no manifest, else the normalisation's error.
  static std::expected<std::optional<SkillManifestDocument>, std::string> load_skill_manifest_from_dir_with_name(
      const std::filesystem::path& dir, std::string_view name);
  // Merges one field of an incoming manifest into a target: an empty incoming
  // value changes nothing, an empty target takes it, an equal one stays; two
  // different values fail with "Automatic repair found conflicting manifest
  // field '{field}'.". True when the target changed.
  static std::expected<bool, std::string> merge_manifest_field(std::optional<std::string>& description,
                                                               const std::optional<std::string>& incoming);
  static std::expected<bool, std::string> merge_manifest_field(SkillRuntimeManifest& runtime,
                                                               const SkillRuntimeManifest& incoming);
  static std::expected<bool, std::string> merge_manifest_field(std::string_view field, std::vector<std::string>& list,
                                                               const std::vector<std::string>& incoming);
  static std::expected<bool, std::string> merge_manifest_field(std::vector<SkillManifestOutput>& outputs,
                                                               const std::vector<SkillManifestOutput>& incoming);
  // The SKILL.md front matter; a manifest's "author" fills a missing one.
  static SkillIdentity skill_identity_from_dir_with_name(const std::filesystem::path& dir, std::string_view name,
                                                         const std::optional<SkillManifestDocument>& manifest);

 private:
  SkillPaths paths_;
  std::vector<SkillRoot> roots_;
};

}  // namespace ostrel::skills
