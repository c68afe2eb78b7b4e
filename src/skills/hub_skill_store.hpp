#pragma once
// The installed hub skills as the registry reads them: `hub_skills.json` in
// the `.state` folder of the hub skills folder, entries keyed by skill name.
// Read only here; the skill hub owns and writes the file.
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "infra/records/record.hpp"

namespace ostrel::skills {

struct HubSkillLocalEntry {
  std::string name;
  std::string install_dir;
  bool enabled = false;

  static constexpr infra::RecordForm form{.name = "HubSkillLocalEntry", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("name", r.name);
    f.required("install_dir", r.install_dir);
    f.required("enabled", r.enabled);
  }
};

class HubSkillManager {
 public:
  // Bound to the store file; the hub folder and its `.state` are created.
  static std::expected<HubSkillManager, std::string> create();

  // Every entry, in no defined order; empty when the store cannot be read
  // or parsed, which is reported nowhere.
  std::vector<HubSkillLocalEntry> list_installed() const;

 private:
  std::filesystem::path state_path_;
};

}  // namespace ostrel::skills
