#pragma once
// One change of a user skill's content, as the skills tool hands it over:
// whole files to write, paths to remove, text edits of existing files, a new
// SKILL.md and a new manifest; the progress reports of applying it and its
// result. Applying is SkillManager::apply_mutation_in_place
// (skill_mutation_apply.cpp).
#include <array>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"
#include "skills/skill_manifest.hpp"
#include "skills/skill_markdown.hpp"

namespace ostrel::skills {

enum class SkillEditOp { append, replace, append_to_section };

}  // namespace ostrel::skills

template <>
struct ostrel::infra::EnumSpelling<ostrel::skills::SkillEditOp> {
  static constexpr std::string_view type_name = "SkillEditOp";
  static constexpr std::array<std::string_view, 3> names{"append", "replace", "append_to_section"};
};

namespace ostrel::skills {

// A text edit of a file that exists. `op` is "append", "replace" or
// "append_to_section", or the object form {"append": null}.
struct SkillEdit {
  std::string path;
  SkillEditOp op = SkillEditOp::append;
  std::optional<std::string> content;     // append, append_to_section
  std::optional<std::string> old_string;  // replace
  std::optional<std::string> new_string;  // replace; none removes the match
  std::optional<std::string> section;     // append_to_section: the heading's title

  static constexpr infra::RecordForm form{.name = "SkillEdit", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("path", r.path);
    f.required("op", r.op);
    f.optional("content", r.content);
    f.optional("old_string", r.old_string);
    f.optional("new_string", r.new_string);
    f.optional("section", r.section);
  }
  bool operator==(const SkillEdit&) const = default;
};

// A file written whole.
struct SkillFilePatch {
  std::string path;
  std::string content;

  static constexpr infra::RecordForm form{.name = "SkillFilePatch", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("path", r.path);
    f.required("content", r.content);
  }
  bool operator==(const SkillFilePatch&) const = default;
};

struct SkillMutationRequest {
  std::vector<SkillFilePatch> files;
  std::vector<std::string> remove_paths;
  std::vector<SkillEdit> edits;
  std::optional<std::string> skill_md;                  // the whole new SKILL.md
  std::optional<SkillManifestDocument> skill_manifest;  // the whole new manifest
};

enum class SkillMutationStage { prepare_write, writing, validating };

}  // namespace ostrel::skills

template <>
struct ostrel::infra::EnumSpelling<ostrel::skills::SkillMutationStage> {
  static constexpr std::string_view type_name = "SkillMutationStage";
  static constexpr std::array<std::string_view, 3> names{"prepare_write", "writing", "validating"};
};

namespace ostrel::skills {

// One progress report. `index` and `current_path` only while writing,
// `validation` only in the last report.
struct SkillMutationProgressUpdate {
  std::optional<std::size_t> index;  // the 1-based write step
  std::optional<std::size_t> total;  // the number of distinct planned paths
  std::vector<std::string> planned_paths;
  std::optional<std::string> current_path;
  std::optional<SkillMutationValidation> validation;
  SkillMutationStage stage = SkillMutationStage::prepare_write;

  bool operator==(const SkillMutationProgressUpdate&) const = default;
};

// Called on the applying thread before the next step starts.
using SkillMutationProgress = std::function<void(SkillMutationProgressUpdate)>;

struct SkillMutationResult {
  std::vector<std::string> changed_paths;  // byte order, no repeats
  std::vector<std::string> removed_paths;  // byte order, no repeats
  SkillMutationValidation validation;
  std::filesystem::path asset_upload_dir;  // the skill's assets folder
  std::vector<std::string> warnings;       // the caller's, unchanged
  std::optional<SkillManifestDocument> skill_manifest;  // as it stands after the change
};

// The text `current` after the edit, or its coded refusal; `path` is the
// edited file's slash form for the messages. append_to_section writes every
// CRLF of the text as a plain line feed.
std::expected<std::string, std::string> apply_skill_edit(std::string_view current, const SkillEdit& edit,
                                                         std::string_view path);

}  // namespace ostrel::skills
