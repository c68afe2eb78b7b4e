#pragma once
// The skill-operation fields of tool progress items as the chat turn sees
// them. Until the skill service arrives progress arguments are shown as the
// stream shows them (file content replaced by its size), and the operation metadata carries the fields the interface
// groups rows by: "operation_kind", "attempt_id", "attempt_seq",
// "operation_id" and "presentation_role".
#include <cstdint>
#include <optional>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::skills {

// The arguments a progress item shows for a starting call, or none when the
// input needs no change.
std::optional<infra::Json> normalize_tool_progress_args(std::string_view tool_name,
                                                        const std::optional<infra::Json>& input,
                                                        std::string_view operation_kind);

// Adds the operation metadata to an object (anything else is left alone).
void insert_skill_progress_operation_metadata(infra::Json& args, std::string_view request_id,
                                              std::string_view operation_kind, std::string_view phase,
                                              std::string_view tool_call_id, std::uint32_t attempt_seq);

}  // namespace ostrel::skills
