#pragma once
// Installing a skill package (or a skill source folder packed into one) as a
// user skill, and the metadata edit of a skill's manifest.
#include <filesystem>
#include <string>

#include "infra/records/record.hpp"
#include "skills/skill_package.hpp"

namespace ostrel::skills {

struct InstalledSkillPackage {
  SkillPackagePreview preview;
  std::string skill;
  std::string source = "user";
  std::string status = "active";
  std::string path;
  bool replaced_existing = false;

  static constexpr infra::RecordForm form{.name = "InstalledSkillPackage"};
  static void describe(auto& f, auto& r) {
    f.required("preview", r.preview);
    f.required("skill", r.skill);
    f.required("source", r.source);
    f.required("status", r.status);
    f.required("path", r.path);
    f.required("replaced_existing", r.replaced_existing);
  }
};

// A source folder packed as "staged-source.zip" in a temporary package
// folder the caller removes.
struct PackedSkillSource {
  std::filesystem::path archive;
  std::filesystem::path temp_dir;
};

}  // namespace ostrel::skills
