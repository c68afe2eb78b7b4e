#pragma once
// What the skill flow of a turn takes from the skills tool: its input
// normalisation and the create/update metadata of progress arguments (the
// operation grouping is in skill_progress_operation.hpp).
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::skills {

struct NormalizedSkillsInput {
  infra::Json input;
  std::vector<std::string> notes;  // e.g. "INPUT_CHANGE_SCOPE_JSON_STRING_NORMALIZED"
};

// Array members that arrived as JSON texts are parsed into arrays; anything
// but an object is refused.
std::expected<NormalizedSkillsInput, std::string> normalize_skills_input(const infra::Json& input);

// For a "create" or "update" action: "progress_origin" (when not empty), the
// skill name into "skill" and "name" when missing, and a "mutation_key".
void insert_skill_progress_metadata(infra::Json& args, std::string_view origin);

}  // namespace ostrel::skills
