#pragma once
// One hub skill row of the Skills drawer (`hub_skill_manager.hpp` builds
// them). A record only, so the interface's types are generated from it.
#include <string>

#include "infra/records/record.hpp"

namespace ostrel::hub {

struct HubSkillInfo {
  std::string id;
  std::string name;
  std::string description;
  std::string source;
  std::string remote_status;
  std::string install_status;  // "not_installed", "installed_enabled" or "installed_disabled"
  bool can_delete = false;
  bool update_available = false;

  static constexpr infra::RecordForm form{.name = "HubSkillInfo"};
  static void describe(auto& f, auto& r) {
    f.required("id", r.id);
    f.required("name", r.name);
    f.required("description", r.description);
    f.required("source", r.source);
    f.required("remote_status", r.remote_status);
    f.required("install_status", r.install_status);
    f.required("can_delete", r.can_delete);
    f.defaulted("update_available", r.update_available);
  }
  bool operator==(const HubSkillInfo&) const = default;
};

}  // namespace ostrel::hub
