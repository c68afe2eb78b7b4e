#pragma once
// The skills tool's arguments: the repair of what models send (arrays as
// JSON text, script arguments as small objects), the typed record of the 26
// argument keys, and the two small text normalisers of the executor.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "skills/skill_manifest.hpp"
#include "skills/skill_mutation_file.hpp"

namespace ostrel::skills {

struct NormalizedSkillsInput {
  infra::Json input;
  std::vector<std::string> flags;  // e.g. "INPUT_FILES_JSON_STRING_NORMALIZED", byte order
};

// One list field: a JSON text holding an array becomes that array (the flag
// appended); nothing, null or an array stays; anything else is refused and
// the object left as it was.
std::expected<void, std::string> normalize_skills_array_input_field(infra::Json& input, std::string_view key,
                                                                    std::string_view flag,
                                                                    std::vector<std::string>& flags);

// Repairs the arguments object: `files`, `remove_paths`, `change_scope`,
// `args` and `output_refs` given as JSON text holding an array become that
// array, and for run_script structured `args` entries become strings. A
// failure is the exact text of the repair (the run_script failures the JSON
// text of an ARG_SCHEMA_MISMATCH error with a `retry_input` echo).
std::expected<NormalizedSkillsInput, std::string> normalize_skills_input(const infra::Json& input);

// One `files` entry of a create or update: text content or a handle to read it from.
struct SkillMutationFile {
  std::string path;
  std::optional<std::string> content;
  std::optional<std::string> source_ref;

  static constexpr infra::RecordForm form{.name = "SkillMutationFile"};
  static void describe(auto& f, auto& r) {
    f.required("path", r.path);
    f.optional("content", r.content);
    f.optional("source_ref", r.source_ref);
  }
  bool operator==(const SkillMutationFile&) const = default;
};

// The manifest argument read with the manifest record's own reader.
struct SkillManifestArgumentCodec {
  std::optional<infra::Fault> read(const infra::OrderedJson& json, SkillManifestDocument& out) const;
  infra::OrderedJson write(const SkillManifestDocument& manifest) const;
};

// The typed arguments of one `skills` call; strings are read unchanged.
struct SkillsArgs {
  std::string action;
  std::optional<std::string> name;
  std::optional<std::string> skill_template;  // "template"
  std::optional<std::string> description;
  std::optional<std::string> from_official;
  std::optional<std::string> fork_name;
  std::optional<std::vector<std::string>> change_scope;
  std::optional<std::string> skill_md;
  std::optional<SkillManifestDocument> skill_manifest;
  std::optional<std::string> resource_id;
  std::optional<std::string> dest_ref;
  std::optional<std::string> script_id;
  std::optional<std::string> script_ref;
  std::optional<std::vector<std::string>> args;
  std::optional<std::string> cwd_ref;
  std::optional<std::vector<std::string>> output_refs;
  std::optional<std::uint64_t> timeout_sec;
  std::optional<std::string> source_dir_ref;
  std::optional<std::vector<SkillMutationFile>> files;
  std::optional<std::vector<std::string>> remove_paths;
  std::optional<std::vector<SkillEdit>> edits;
  std::optional<std::string> reason;
  std::optional<std::string> package_ref;
  std::optional<std::string> target_name;
  std::optional<bool> replace_existing;
  std::optional<std::string> snapshot_id;

  static constexpr infra::RecordForm form{.name = "SkillsArgs"};
  static void describe(auto& f, auto& r) {
    f.required("action", r.action);
    f.optional("name", r.name);
    f.optional("template", r.skill_template);
    f.optional("description", r.description);
    f.optional("from_official", r.from_official);
    f.optional("fork_name", r.fork_name);
    f.optional("change_scope", r.change_scope);
    f.optional("skill_md", r.skill_md);
    f.optional("skill_manifest", r.skill_manifest, SkillManifestArgumentCodec{});
    f.optional("resource_id", r.resource_id);
    f.optional("dest_ref", r.dest_ref);
    f.optional("script_id", r.script_id);
    f.optional("script_ref", r.script_ref);
    f.optional("args", r.args);
    f.optional("cwd_ref", r.cwd_ref);
    f.optional("output_refs", r.output_refs);
    f.optional("timeout_sec", r.timeout_sec);
    f.optional("source_dir_ref", r.source_dir_ref);
    f.optional("files", r.files);
    f.optional("remove_paths", r.remove_paths);
    f.optional("edits", r.edits);
    f.optional("reason", r.reason);
    f.optional("package_ref", r.package_ref);
    f.optional("target_name", r.target_name);
    f.optional("replace_existing", r.replace_existing);
    f.optional("snapshot_id", r.snapshot_id);
  }
};

// The repaired object read as SkillsArgs; a failure is the reader's message alone.
std::expected<SkillsArgs, std::string> read_skills_args(const infra::Json& repaired);

// Trimmed, blank ones dropped, byte order without repeats.
std::vector<std::string> normalize_change_scope(const std::optional<std::vector<std::string>>& scope);
// Trimmed; none when nothing is left.
std::optional<std::string> normalize_optional_text(const std::optional<std::string>& text);

// The compact JSON text of the run_script argument error: ARG_SCHEMA_MISMATCH
// with `message` and a `retry_input` the model can resend.
std::string skills_run_script_arg_schema_mismatch(const infra::Json& input, const std::vector<std::string>& converted,
                                                  std::string_view message);

}  // namespace ostrel::skills
