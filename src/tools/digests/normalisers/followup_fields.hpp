#pragma once
// What must survive when a result is condensed so the model can come back to
// the full data: the display reference (the most useful path handle), the
// recovery entry and an exact read plan; the generic follow-up fields of an MCP
// result no specific normaliser recognised. Pure functions.
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::tools {

inline constexpr std::size_t compact_read_plan_max_chars = 160;

// Writes "display_ref", "recovery_entry_ref" and, when `with_read_plan`, a
// compact "exact_read_plan" ({source, json_pointer, array_limit, char_limit}).
void insert_compact_followup_fields(infra::Json& target, const infra::Json& result, bool with_read_plan);

// The best-ranked follow-up handle among the result's "path_handles" objects.
std::optional<std::string> display_ref_from_result_or_legacy(const infra::Json& result);

// The generic direct summary of an MCP result ("primary_payload_kind",
// "returned_count", "total_count", "has_more", "files_followup_allowed",
// "path_handles_count", "semantic_preview").
infra::Json build_generic_mcp_followup_fields(const infra::Json& result);

}  // namespace ostrel::tools
