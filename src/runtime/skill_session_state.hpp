#pragma once
// What a session remembers of its skills: per-resource read/materialized
// marks, and the dropping of a skill's cached content or of the whole skill.
// The operations work on a state the caller owns and write no file.
#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/session_state.hpp"

namespace ostrel::runtime {

// Blank names, ids or hashes (after trimming) store nothing.
void mark_skill_resource_read(SessionState& state, std::string_view skill_name, std::string_view resource_id,
                              std::string_view content_sha256, std::uint64_t updated_at);
void mark_skill_resource_materialized(SessionState& state, std::string_view skill_name,
                                      std::string_view resource_id, std::string_view content_sha256,
                                      std::uint64_t updated_at);

// True for a "read" state whose hash matches the expected one (any hash when
// none or a blank one is expected); false for "materialized" or no state.
bool skill_resource_is_read(const SessionState& state, std::string_view skill_name, std::string_view resource_id,
                            std::optional<std::string_view> expected_content_sha256);

// Drops the skill's document, resource contents and resource states; the
// skill stays loaded. True when anything was removed.
bool invalidate_skill_content_state(SessionState& state, std::string_view skill_name);

// Unloads the skill: its name, focus, cached content and its handles, plus the
// "@skill", "@script_dir" and "@skill_workspace" handles. True when anything
// was removed.
bool unload_skill_owned_state(SessionState& state, std::string_view skill_name);

}  // namespace ostrel::runtime
