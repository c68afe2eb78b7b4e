#pragma once
// Automatic repair of a skill package that does not preview cleanly: the
// structural problems it knows (a legacy manifest file, stray root files)
// fixed one per pass in a staged copy, the fixed copy written as a new
// package in the repairs folder. The given package is never written; when
// repair cannot finish, the result says to continue in a chat.
#include <optional>
#include <string>
#include <vector>

#include "infra/records/record.hpp"
#include "skills/skill_package.hpp"

namespace ostrel::skills {

enum class SkillPackageRepairBehaviorRisk { none, low, medium };

}  // namespace ostrel::skills

template <>
struct ostrel::infra::EnumSpelling<ostrel::skills::SkillPackageRepairBehaviorRisk> {
  static constexpr std::string_view type_name = "SkillPackageRepairBehaviorRisk";
  static constexpr std::array<std::string_view, 3> names{"none", "low", "medium"};
};

namespace ostrel::skills {

struct SkillPackageRepairChange {
  std::string kind;  // "root_file_relocated", "manifest_migrated" or "manifest_merged"
  std::string from_path;
  std::string to_path;
  std::string summary;
  SkillPackageRepairBehaviorRisk behavior_risk = SkillPackageRepairBehaviorRisk::none;

  static constexpr infra::RecordForm form{.name = "SkillPackageRepairChange"};
  static void describe(auto& f, auto& r) {
    f.required("kind", r.kind);
    f.required("from_path", r.from_path);
    f.required("to_path", r.to_path);
    f.required("summary", r.summary);
    f.required("behavior_risk", r.behavior_risk);
  }
  bool operator==(const SkillPackageRepairChange&) const = default;
};

struct SkillPackageRepairResult {
  std::string original_package_path;
  std::optional<std::string> repaired_package_path;  // only when a repair finished with changes
  std::optional<SkillPackagePreview> preview;         // never in a fallback
  std::vector<SkillPackageRepairChange> changes;
  std::string impact_summary;
  bool auto_repair_applied = false;
  bool needs_chat_fallback = false;

  static constexpr infra::RecordForm form{.name = "SkillPackageRepairResult"};
  static void describe(auto& f, auto& r) {
    f.required("original_package_path", r.original_package_path);
    f.optional("repaired_package_path", r.repaired_package_path);
    f.optional("preview", r.preview);
    f.required("changes", r.changes);
    f.required("impact_summary", r.impact_summary);
    f.required("auto_repair_applied", r.auto_repair_applied);
    f.required("needs_chat_fallback", r.needs_chat_fallback);
  }
};

inline constexpr std::size_t max_skill_package_repairs = 64;

// "{stem}-repaired-{nanos}.{ext}": the stem with every character but ASCII
// letters, digits and "_" as "-" ("skill-package" when there is none), the
// extension as given ("zip" when there is none).
std::string repaired_skill_package_file_name(const std::filesystem::path& package_path, std::uint64_t nanos);

}  // namespace ostrel::skills
