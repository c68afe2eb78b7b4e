#pragma once
// The `args` of the progress items a tool call shows while it runs. A files
// write or append shows the size of its content, never the content; a skills
// create, update or install is labelled as one operation (skill name,
// mutation key, kind, source mode, attempt and a stable operation id) so the
// interface can group its start, phase, completion and authoring items.
// Every function is pure: the same input always gives the same output.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::skills {

// The trimmed text of a string value that is not blank.
std::optional<std::string> trimmed_string(const infra::Json* value);

// The first of "skill", "fork_name", "name", "target_name" holding a
// non-blank string, trimmed.
std::optional<std::string> extract_skill_name(const infra::Json* args);
// The trimmed "action" when it is exactly "create", "update" or "install".
std::optional<std::string> derive_skill_operation_kind(const infra::Json* args);
// An explicit known "source_mode", else the mode the kind and
// "from_official" give: "scratch", "official_fork", "user_skill", "package".
std::optional<std::string> derive_skill_source_mode(const infra::Json* args);
// The skill name, else "package_ref", else "source_dir_ref".
std::optional<std::string> derive_skill_operation_target(const infra::Json* args);

// "content_redacted" true, "content_chars" (scalar values) and
// "content_bytes_estimate" (UTF-8 bytes).
void insert_content_size_metadata(infra::Json& args, std::string_view content);

// Trimmed; ASCII letters, digits, "-", "." and ":" kept, every run of other
// characters one "_", and "_" trimmed from both ends. May be empty.
std::string sanitize_skill_operation_fragment(std::string_view text);

// The trimmed action is "create" or "update".
bool is_skill_mutation_progress_action(std::string_view action);

// For a create or update: "progress_origin" (when the origin is not blank),
// "skill" and "name" when absent, then "mutation_key" "{action}:{skill}".
void insert_skill_progress_metadata(infra::Json& args, std::string_view origin);

// "operation_kind", "source_mode" and the target keys when absent;
// "attempt_id" and "attempt_seq" (not 0) replaced; "operation_id" chosen once
// and never replaced; "phase_family" and "presentation_role" replaced.
void insert_skill_progress_operation_metadata(infra::Json& args, std::string_view scope, std::string_view family,
                                              std::string_view role,
                                              std::optional<std::string_view> attempt_id = std::nullopt,
                                              std::optional<std::uint32_t> attempt_seq = std::nullopt);

// None for absent arguments; a files write's content replaced by its size; a
// skills call's copy labelled with the mutation metadata, the contents of its
// "files" replaced by their sizes; others unchanged.
std::optional<infra::Json> normalize_tool_progress_args(std::string_view tool_name,
                                                        const std::optional<infra::Json>& args,
                                                        std::optional<std::string_view> origin);

// The progress args of a skills create or update whose arguments are still
// arriving and cannot be parsed yet.
infra::Json build_partial_skill_mutation_progress_args(std::string_view action, std::optional<std::string_view> skill,
                                                       std::optional<std::string_view> name);

// The authoring card's args for a create or update; none for anything else.
std::optional<infra::Json> build_skill_authoring_progress_args_from_mutation_args(
    const infra::Json& args, std::string_view scope, std::optional<std::string_view> attempt_id = std::nullopt,
    std::optional<std::uint32_t> attempt_seq = std::nullopt);

}  // namespace ostrel::skills
