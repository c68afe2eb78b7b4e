#pragma once
// A create or update of the skills tool as one validated change of a skill:
// an imported session folder, a whole SKILL.md and manifest, file patches
// (inline text or a session file by handle), removals and edits, and the
// files SKILL.md names that exactly one file of the session can supply.
// Every refusal is the first failing input's text; nothing on disk changes.
// Each file patch also says where its text came from, so content brought in
// from outside (an upload, a download) is never taken for the model's own.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/session_state.hpp"
#include "skills/skill_mutation_file.hpp"
#include "skills/skills_input.hpp"

namespace ostrel::chat {

enum class SkillFilePatchOrigin {
  given_content,  // text the model wrote into the call
  source_ref,     // a session file named by handle
  source_dir,     // a file of the imported session folder
  session_file,   // a session file taken for a path SKILL.md names
};

struct SkillMutationInputs {
  std::optional<std::string> skill_md;
  std::optional<skills::SkillManifestDocument> skill_manifest;
  std::optional<std::string> source_dir_ref;
  std::optional<std::vector<skills::SkillMutationFile>> files;
  std::optional<std::vector<std::string>> remove_paths;
  std::optional<std::vector<skills::SkillEdit>> edits;
};

struct BuiltSkillMutationRequest {
  skills::SkillMutationRequest request;
  std::vector<SkillFilePatchOrigin> file_origins;  // one per request.files entry, same order

  // The patch paths whose text came from outside the call (not the model's own text).
  std::vector<std::string> imported_paths() const;
};

std::expected<BuiltSkillMutationRequest, std::string> build_skill_mutation_request_from_inputs(
    const runtime::SessionState& session, std::optional<std::string_view> request_id,
    const SkillMutationInputs& inputs);

// Trimmed, "\" as "/", leading and trailing "/" removed, trimmed again; none
// when nothing is left.
std::optional<std::string> normalize_skill_mutation_path_hint(std::string_view text);

// "scripts" covers "scripts" and "scripts/run.py", not "scripts2/x".
bool skill_remove_path_matches_candidate(std::string_view removal, std::string_view candidate);

// The path below the session folder; none outside it, for a first segment
// that is no plain name, and below "payload_dumps", "tool_results" or "skill-drafts".
std::optional<std::filesystem::path> session_skill_staging_relative_path(const std::filesystem::path& session_dir,
                                                                         const std::filesystem::path& path);

// One file of an imported folder as UTF-8 text, or the refusal naming it.
std::expected<std::string, std::string> read_skill_source_dir_text_file(std::string_view source_dir_ref,
                                                                        std::string_view relative_path,
                                                                        const std::filesystem::path& absolute_path);

// Replaces the content of the patch with the identical path text, else appends.
void upsert_skill_file_patch(std::vector<skills::SkillFilePatch>& files, std::string path, std::string content);

}  // namespace ostrel::chat
