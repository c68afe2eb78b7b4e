#pragma once
// The two tool-dependent parts of a tool-result envelope: the compact object
// that stands in for a skill script run's raw value (output, exit status,
// errors, warnings, written files), and the small `derived` context block
// placed beside the raw value (a patent or paper fetch's image picture and
// preview rows, the summary additions of "files", "web_fetch" and "images",
// or the preview and follow-up fields of an MCP result). Pure functions that
// read only their arguments and never fail.
#include <optional>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::tools {

inline constexpr std::size_t fetch_context_preview_rows = 20;
inline constexpr std::size_t fetch_context_image_refs = 6;

// True for a "skills" call (by canonical name) whose result ran a script or code.
bool is_compactable_skill_run(std::string_view tool_name, const infra::Json& result);

// The run's essentials, each member only when it carries something; a value
// that is not an object is returned unchanged. An object may come back empty.
infra::Json compact_skill_run_value(const infra::Json& chosen_value);

// The raw value the envelope carries: `chosen_value` (what the source
// characteristics picked) itself, or for a skill script run its compaction,
// kept in `compacted`.
const infra::Json& envelope_raw_value(std::string_view tool_name, const infra::Json& result,
                                      const infra::Json& chosen_value, std::optional<infra::Json>& compacted);

// The counts of a patent or paper fetch (copied as they are, null included),
// its image picture and its first rows compacted. Not the digest's fetch
// delta, which has its own fields.
infra::Json build_patent_paper_fetch_derived_block(const infra::Json& arguments, const infra::Json& result);

// An MCP alias's block: the follow-up fields' "semantic_preview" (else the
// semantic preview of the primary payload) with every follow-up field it lacks
// added; a preview that is not an object goes under "preview" in the follow-ups.
infra::Json merge_mcp_preview_and_followups(infra::Json followups, const infra::Json& primary_payload);

// The `derived` block; none when the envelope has a prompt view, for "ask" in
// any letter case, and when nothing tool-specific applies. `tool_name` is the
// name as the model called it; "files", "fetch"/"web_fetch" and "images"
// compare exactly. `arguments` is the call's input (null when there is none).
std::optional<infra::Json> build_derived_context_block(std::string_view tool_name, const infra::Json& arguments,
                                                       const infra::Json& result, bool has_prompt_view);

}  // namespace ostrel::tools
