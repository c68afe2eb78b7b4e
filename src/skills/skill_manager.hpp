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

// The fields of skill.manifest.json the turn reads; a value that is not a
// string (null aside) makes the manifest invalid.
struct SkillManifestDocument {
  std::optional<std::string> alias;
  std::optional<std::string> description;
  std::optional<std::string> author;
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
  // Over the hub skills (official) and the user skills of the user-data root.
  static std::expected<SkillManager, std::string> create();
  // Roots are scanned in order; the first skill of a name wins.
  explicit SkillManager(std::vector<SkillRoot> roots) : roots_(std::move(roots)) {}

  std::map<std::string, SkillInfo> discover_all_skills() const;
  std::optional<SkillInfo> get_skill_info(std::string_view name) const;

  static bool is_valid_skill_name(std::string_view name) { return skills::is_valid_skill_name(name); }

  // The folder's skill.manifest.json; none when the folder holds no regular
  // file of that name, the reading error's text when it cannot be read, and
  // "SKILL_MANIFEST_INVALID: invalid JSON in {path}: {error}" when it is not
  // JSON or not a manifest (not an object, a field of the wrong type).
  static std::expected<std::optional<SkillManifestDocument>, std::string> load_skill_manifest_from_dir_with_name(
      const std::filesystem::path& dir, std::string_view name);
  // The SKILL.md front matter; a manifest's "author" fills a missing one.
  static SkillIdentity skill_identity_from_dir_with_name(const std::filesystem::path& dir, std::string_view name,
                                                         const std::optional<SkillManifestDocument>& manifest);

 private:
  std::vector<SkillRoot> roots_;
};

}  // namespace ostrel::skills
