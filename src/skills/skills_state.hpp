#pragma once
// The skills state file, `skills_state.json` in the `.state` folder of the
// user skills root: which skills the user switched off, by exact name, with
// an optional reason. A skill without an entry is enabled.
#include <map>
#include <optional>
#include <string>

#include "infra/records/record.hpp"

namespace ostrel::skills {

struct SkillStateEntry {
  bool disabled = false;
  std::optional<std::string> reason;
  std::string updated_at;  // when the skill was last switched off

  static constexpr infra::RecordForm form{.name = "SkillStateEntry", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.defaulted("disabled", r.disabled);
    f.nullable("reason", r.reason);
    f.required("updated_at", r.updated_at);
  }
  bool operator==(const SkillStateEntry&) const = default;
};

struct SkillsStateStore {
  std::map<std::string, SkillStateEntry> skills;
  std::optional<std::string> updated_at;  // the time of the last write

  static constexpr infra::RecordForm form{.name = "SkillsStateStore", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.defaulted("skills", r.skills);
    f.optional("updated_at", r.updated_at);
  }
  bool operator==(const SkillsStateStore&) const = default;
};

// Trims every reason (a blank one becomes none) and drops the entries that
// are neither disabled nor give a reason. Names and times stay as they are.
void normalize_state_store(SkillsStateStore& store);

// The file's text: two-space indent, entries' members `disabled`, `reason`
// (null when none) and `updated_at` in that order, no final newline.
std::string write_state_store_text(const SkillsStateStore& store);

// The store a file's text holds, normalised; none when the text breaks the
// file's rules (not strict JSON, a byte-order mark, a key given twice in an
// object of the store or of an entry, an entry without `updated_at`, a value
// of the wrong type).
std::optional<SkillsStateStore> read_state_store_text(std::string_view text);

}  // namespace ostrel::skills
