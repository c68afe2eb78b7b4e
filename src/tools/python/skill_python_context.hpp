#pragma once
// The loaded skill a python run belongs to, as the run policy finds it from
// the script's handle or the skills tool hands it in. The manifest part holds
// what the python tool reads of the skill's `skill.manifest.json`: its
// runtime block and the pattern texts of its outputs.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::tools {

struct SkillPythonManifest {
  std::optional<std::string> python_version;
  std::vector<std::string> dependencies;
  bool isolated_env = false;
  // One entry per manifest output: the plain text or the descriptor's name
  // (none for a descriptor without one).
  std::vector<std::optional<std::string>> output_patterns;

  bool operator==(const SkillPythonManifest&) const = default;
};

struct SkillPythonContext {
  std::string skill_name;       // from the script's handle, trimmed
  std::string skill_info_name;  // the discovered skill's name
  std::filesystem::path skill_root;
  bool is_user_skill = false;  // false for system and hub-installed skills
  std::filesystem::path workspace_dir;  // the skill's workspace in this session
  std::optional<SkillPythonManifest> manifest;

  bool operator==(const SkillPythonContext&) const = default;
};

}  // namespace ostrel::tools
