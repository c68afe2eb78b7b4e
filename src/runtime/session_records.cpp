#include "runtime/session_records.hpp"

#include "infra/utf8.hpp"

namespace ostrel::runtime {

bool SessionSkillState::set_active(std::string_view name) {
  auto found = loaded_skills.find(std::string(name));
  if (found == loaded_skills.end()) return false;
  active_skill = *found;
  return true;
}

void SessionSkillState::clear_active() { active_skill.reset(); }

std::vector<std::string> SessionSkillState::to_vec() const {
  return {loaded_skills.begin(), loaded_skills.end()};
}

bool SessionSkillState::is_loaded(std::string_view name) const {
  return loaded_skills.contains(std::string(name));
}

std::string skill_resource_state_key(std::string_view skill_name, std::string_view resource_id) {
  std::string key(infra::trim_whitespace(skill_name));
  key += "::";
  key += infra::trim_whitespace(resource_id);
  return key;
}

std::string default_image_asset_preferred_transport() { return "direct"; }

}  // namespace ostrel::runtime
