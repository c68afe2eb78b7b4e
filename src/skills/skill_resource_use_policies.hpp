#pragma once
// What a skill's SKILL.md asks of the files of its references and assets
// folders it names: read before the next step ("required"), read before a
// step that matches its activation terms ("conditional"), or pick one of
// several by topic ("alternative"). Read line by line with fixed word lists in
// English and Chinese, on copies whose ASCII letters are lowered; no regular
// expressions, no model. Recomputed on every call; never fails.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"

namespace ostrel::skills {

struct SkillResourceUsePolicySnapshot {
  std::string requirement;  // "required", "conditional" or "alternative"
  std::vector<std::string> enforce_before;
  std::vector<std::string> activation_terms;  // conditional only, never empty there
  std::string source = "skill_md";
  std::uint64_t source_line = 0;  // 1-based line of SKILL.md naming the path
  std::optional<std::string> group;

  bool operator==(const SkillResourceUsePolicySnapshot&) const = default;

  static constexpr infra::RecordForm form{.name = "SkillResourceUsePolicySnapshot"};
  static void describe(auto& f, auto& r) {
    f.required("requirement", r.requirement);
    f.required("enforce_before", r.enforce_before);
    f.optional("activation_terms", r.activation_terms);
    f.required("source", r.source);
    f.required("source_line", r.source_line);
    f.optional("group", r.group);
  }
};

// Keyed by the path as SKILL.md names it (references/... or assets/...); only
// paths of existing regular files get an entry. Empty when the manifest is
// invalid or SKILL.md is missing, unreadable or not UTF-8.
std::map<std::string, SkillResourceUsePolicySnapshot> collect_skill_resource_use_policies(
    const std::filesystem::path& skill_dir);

bool has_optional_resource_cue(std::string_view text);
bool has_reference_resource_cue(std::string_view text);
bool has_asset_resource_cue(std::string_view text);
bool has_global_required_asset_cue(std::string_view text);
bool has_step_scoped_resource_cue(std::string_view text);
bool is_list_item_line(std::string_view line);

// The references/... and assets/... paths of a line in order of appearance,
// each once; a path holding the other marker also yields the shorter one.
std::vector<std::string> extract_resource_paths_from_line(std::string_view line);
// The text with every occurrence of each of its paths replaced by one blank.
std::string prose_without_resource_paths(std::string_view text);
std::vector<std::string> activation_terms_for_conditional_reference(std::string_view source_text,
                                                                     std::string_view path);
// Appends the candidate trimmed of blanks, quotes and brackets and lowered,
// unless it is shorter than 2 bytes, "reference(s)" or already listed.
void push_activation_term(std::vector<std::string>& terms, std::string_view candidate);
std::vector<std::string> pre_step_enforce_before();

}  // namespace ostrel::skills
