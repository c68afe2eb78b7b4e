#pragma once
// What the skill flow of a turn takes from the skills tool: its input
// normalisation and the metadata that groups the progress rows of one skill
// operation in the interface.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::chat {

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

// The operation grouping: "operation_kind", "source_mode", "skill"/"name",
// "attempt_id", "attempt_seq" (only with the flag and a non-zero number),
// "package_ref", "operation_id" ("skill-op::..."), "phase_family" and
// "presentation_role".
void insert_skill_progress_operation_metadata(infra::Json& args, std::string_view request_id,
                                              std::string_view operation_kind, std::string_view role,
                                              std::string_view tool_call_id, bool with_attempt,
                                              std::uint32_t attempt_seq);

}  // namespace ostrel::chat
