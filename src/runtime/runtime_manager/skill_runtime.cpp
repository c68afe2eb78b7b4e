/*
 * Keeps the on-disk record of which Python environment a skill uses and judges whether it still
 * fits a request. A skill name becomes a set of paths under the isolated folder, and the other
 * functions work from those paths. The sync spec (manifest and requirements files) tells what was
 * asked for, while active.json tells which environment is in use. Inspection trusts active.json
 * only after its paths exist and uv's package check passes; status and path lookup build on that
 * inspection. The environment itself comes from a system runtime prepared elsewhere, so the
 * writers here store only its location and revision.
 */
#include "runtime/runtime_manager/skill_runtime.hpp"


#include <fmt/core.h>

#include "infra/files/path_status.hpp"
#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/runtime_manager/installed_packages.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/runtime_manager/workspace_sync_spec.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;
using infra::Json;

namespace {

std::optional<std::string> skill_text_if_exists(const fs::path& path) {
  if (!infra::path_exists(path)) return std::nullopt;
  return infra::path_text(path);
}

// Capitals, dots, slashes and inner spaces are refused. As the name becomes part of a folder name,
// this keeps it a single path component below the isolated folder.
bool is_skill_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; }

// Creates the parent folder first, then replaces the file through the atomic writer, with the JSON
// indented by two spaces.
template <class Record>
std::expected<void, std::string> write_record_file(const fs::path& path, const Record& record) {
  if (auto made = infra::ensure_dir(path.parent_path()); !made) return std::unexpected(made.error());
  return infra::write_file_atomic(path, infra::json_dump(infra::write_json(record), 2));
}

}  // namespace

// Turns " pdf-tools " into the id "skill-pdf-tools" and the folder isolated/skill-pdf-tools. The
// locks folder, and with it the skill's folder, is created even when the caller only wants to read
// a status; the files named here are not.
std::expected<SkillRuntimePaths, std::string> skill_runtime_paths(std::string_view skill_name) {
  const std::string_view name = infra::trim_whitespace(skill_name);
  // Needs its own test, since `all_of` is true for an empty name and would let it through as
  // "skill-".
  if (name.empty()) return std::unexpected(std::string("SKILL_RUNTIME_NAME_REQUIRED"));
  if (!std::ranges::all_of(name, is_skill_name_char))
    return std::unexpected(fmt::format("SKILL_RUNTIME_NAME_INVALID: '{}' contains unsupported characters", name));
  auto root = infra::runtime_root_dir();
  if (!root) return std::unexpected(root.error());
  auto isolated = infra::ensure_dir(*root / "isolated");
  if (!isolated) return std::unexpected(isolated.error());
  SkillRuntimePaths paths;
  paths.workspace_id = "skill-" + std::string(name);
  paths.workspace_path = *isolated / paths.workspace_id;
  paths.skill_name = std::string(name);
  paths.state_root = paths.workspace_path;
  paths.locks_dir = paths.workspace_path / "locks";
  if (auto made = infra::ensure_dir(paths.locks_dir); !made) return std::unexpected(made.error());
  paths.active_path = paths.workspace_path / "active.json";
  paths.manifest_path = paths.workspace_path / "manifest.json";
  paths.requirements_in_path = paths.locks_dir / "requirements.in";
  paths.requirements_txt_path = paths.locks_dir / "requirements.txt";
  return paths;
}

// Tells three outcomes apart besides a returned error. No record leaves every field unset; a
// record that fails a check sets `active` and `error`; one that passes sets `active` and
// `healthy`. A returned error means the state could not be read at all, for example because
// active.json does not parse.
std::expected<RuntimeInspection<SkillRuntimeState>, std::string> inspect_skill_runtime_state(
    const SkillRuntimePaths& paths) {
  auto uv_dir = runtime_uv_dir();
  if (!uv_dir) return std::unexpected(uv_dir.error());
  auto cache = infra::runtime_cache_dir();
  if (!cache) return std::unexpected(cache.error());
  RuntimeInspection<SkillRuntimeState> inspection;
  // The skill's folder exists by now, since `skill_runtime_paths` creates it, so only a missing
  // active.json shows that nothing was activated.
  if (!infra::path_exists(paths.active_path)) return inspection;
  auto state = read_json_file<SkillRuntimeState>(paths.active_path);
  if (!state) return std::unexpected(state.error());
  inspection.active = std::move(*state);
  const SkillRuntimeState& active = *inspection.active;
  // Tested before the uv check, so a deleted environment is reported with both its paths instead
  // of as a failed uv run.
  if (!infra::path_exists(active.python_path) || !infra::path_exists(active.env_path)) {
    inspection.error = fmt::format(
        "SKILL_RUNTIME_ENV_INVALID: active isolated runtime points to missing paths (env='{}', python='{}')",
        active.env_path, active.python_path);
    return inspection;
  }
  // Runs the runtime's own uv against the recorded interpreter, so each inspection that gets this
  // far pays for that check.
  if (auto checked = run_uv_pip_check_with_paths(*uv_dir / "uv", *cache, paths.workspace_path, active.python_path,
                                                 "SKILL_RUNTIME_UV_PIP_CHECK_FAILED");
      !checked) {
    inspection.error = checked.error();
    return inspection;
  }
  inspection.healthy = active;
  return inspection;
}

Json SkillEnvStatus::to_json() const {
  Json out{{"status", status},
           {"workspace_id", workspace_id},
           {"workspace_path", workspace_path},
           {"skill_name", skill_name},
           {"python_version", python_version},
           {"dependencies", dependencies},
           {"state_root", state_root},
           {"env_ready", env_ready},
           {"env_healthy", env_healthy},
           {"up_to_date", up_to_date}};
  // Unset values are left out of the object instead of being written as null, so a reader must
  // test for the key.
  const std::pair<const char*, const std::optional<std::string>*> optional_fields[] = {
      {"env_error", &env_error},
      {"active_revision", &active_revision},
      {"active_env_path", &active_env_path},
      {"active_python_path", &active_python_path},
      {"manifest_path", &manifest_path},
      {"requirements_in_path", &requirements_in_path},
      {"requirements_txt_path", &requirements_txt_path}};
  for (const auto& [key, value] : optional_fields)
    if (*value) out[key] = **value;
  return out;
}

// Describes the skill without changing its record. An unusable environment is a normal answer with
// status "broken"; the error return is for a bad skill name or a state that cannot be read.
std::expected<SkillEnvStatus, std::string> skill_status(std::string_view skill_name, std::string_view python_version,
                                                        std::vector<std::string> dependencies) {
  auto paths = skill_runtime_paths(skill_name);
  if (!paths) return std::unexpected(paths.error());
  // Normalised before the comparison below, and this form is also what the status reports back, so
  // it can differ from the caller's text.
  const auto requested = normalize_exact_dependencies(std::move(dependencies));
  auto inspection = inspect_skill_runtime_state(*paths);
  if (!inspection) return std::unexpected(inspection.error());
  // A reference into `inspection`, which must outlive every use of it below.
  const auto& healthy = inspection->healthy;
  SkillEnvStatus status{.workspace_id = paths->workspace_id,
                        .workspace_path = infra::path_text(paths->workspace_path),
                        .skill_name = paths->skill_name,
                        .python_version = std::string(python_version),
                        .dependencies = requested,
                        .state_root = infra::path_text(paths->state_root)};
  // A record of a version this start's Python is not (written by an earlier
  // build that claimed it) is never up to date.
  status.up_to_date = healthy && healthy->python_version == python_version &&
                      managed_python_serves_version(python_version) &&
                      dependency_lists_match(healthy->synced_dependencies, requested);
  // The order decides the word. A failed check also has an active record, so "broken" is tested
  // before "missing", and "stale" is what remains: a sound environment for another version or
  // dependency list. With "3.11" recorded and "3.12" requested, the status is "stale".
  status.status = status.up_to_date      ? "ready"
                  : inspection->error    ? "broken"
                  : !inspection->active  ? "missing"
                                         : "stale";
  // Both follow the environment's own health, not the request, so a "stale" skill still shows true
  // here while `up_to_date` is false.
  status.env_ready = status.env_healthy = healthy.has_value();
  status.env_error = inspection->error;
  // Filled from the record even when it failed its checks, so a "broken" status still shows which
  // environment it points to.
  if (inspection->active) {
    status.active_revision = inspection->active->revision;
    status.active_env_path = inspection->active->env_path;
    status.active_python_path = inspection->active->python_path;
  }
  // These three paths appear only when the file is there, whereas the paths in an apply receipt
  // are given without a look at the disk.
  status.manifest_path = skill_text_if_exists(paths->manifest_path);
  status.requirements_in_path = skill_text_if_exists(paths->requirements_in_path);
  status.requirements_txt_path = skill_text_if_exists(paths->requirements_txt_path);
  return status;
}

// An empty optional means the skill has no environment matching the request and needs a sync; an
// error means that could not be determined.
std::expected<std::optional<std::string>, std::string> resolve_skill_python_path(
    std::string_view skill_name, std::string_view python_version, std::vector<std::string> dependencies) {
  auto status = skill_status(skill_name, python_version, std::move(dependencies));
  if (!status) return std::unexpected(status.error());
  if (!status->up_to_date) return std::optional<std::string>();
  auto paths = skill_runtime_paths(skill_name);
  if (!paths) return std::unexpected(paths.error());
  // `SkillEnvStatus` does not carry the inspection, so the state is read and checked a second
  // time. The record may have changed since the first look, hence the second test of `healthy`.
  auto inspection = inspect_skill_runtime_state(*paths);
  if (!inspection) return std::unexpected(inspection.error());
  if (!inspection->healthy) return std::optional<std::string>();
  return std::optional<std::string>(inspection->healthy->python_path);
}

// Records the request only. active.json is not touched, so status keeps judging the previous
// environment until `write_skill_active_runtime_state_from_system_runtime` runs.
std::expected<void, std::string> write_skill_runtime_sync_spec(const SkillRuntimePaths& paths,
                                                               std::string_view python_version,
                                                               const std::vector<std::string>& dependencies,
                                                               std::string_view requirements_in,
                                                               std::string_view requirements_txt) {
  if (auto made = infra::ensure_dir(paths.locks_dir); !made) return std::unexpected(made.error());
  const SkillRuntimeManifestState manifest{.workspace_id = paths.workspace_id,
                                           .workspace_path = infra::path_text(paths.workspace_path),
                                           .skill_name = paths.skill_name,
                                           .python_version = std::string(python_version),
                                           .dependencies = dependencies,
                                           .updated_at = infra::format_rfc3339(infra::now())};
  // The files are replaced one at a time, manifest first. A failure part way leaves the earlier
  // ones new and the later ones old.
  if (auto written = write_record_file(paths.manifest_path, manifest); !written) return written;
  if (auto written = infra::write_file_atomic(paths.requirements_in_path, requirements_in); !written) return written;
  return infra::write_file_atomic(paths.requirements_txt_path, requirements_txt);
}

// Makes the runtime the skill's active one. The dependencies are stored as given, and
// `skill_status` later compares them with its normalised request; the version is stored as text
// and must equal a later request exactly, so "3" does not match a recorded "3.11".
std::expected<SkillRuntimeState, std::string> write_skill_active_runtime_state_from_system_runtime(
    const SkillRuntimePaths& paths, std::string_view python_version, const std::vector<std::string>& dependencies,
    const ReadySystemPythonRuntime& runtime) {
  SkillRuntimeState state{.workspace_id = paths.workspace_id,
                          .workspace_path = infra::path_text(paths.workspace_path),
                          .skill_name = paths.skill_name,
                          .python_version = std::string(python_version),
                          .revision = system_runtime_revision(runtime),
                          .env_path = infra::path_text(runtime.env_path),
                          .python_path = infra::path_text(runtime.python_path),
                          .synced_at = infra::format_rfc3339(infra::now()),
                          .synced_dependencies = dependencies};
  // The state is returned only once it is on disk, so a caller never holds one that active.json
  // lacks.
  if (auto written = write_record_file(paths.active_path, state); !written) return std::unexpected(written.error());
  return state;
}

Json SkillRuntimeSyncPlan::to_json() const {
  return Json{{"workspace_id", workspace_id},
              {"workspace_path", workspace_path},
              {"skill_name", skill_name},
              {"python_version", python_version},
              {"dependencies", dependencies},
              {"requirements_in_preview", requirements_in_preview},
              {"requirements_txt_preview", requirements_txt_preview}};
}

// Every key is written, unlike in `SkillEnvStatus::to_json`, because the receipt has no optional
// fields.
Json SkillRuntimeApplyReceipt::to_json() const {
  return Json{{"status", status},
              {"workspace_id", workspace_id},
              {"workspace_path", workspace_path},
              {"skill_name", skill_name},
              {"python_version", python_version},
              {"revision", revision},
              {"env_path", env_path},
              {"python_path", python_path},
              {"manifest_path", manifest_path},
              {"requirements_in_path", requirements_in_path},
              {"requirements_txt_path", requirements_txt_path},
              {"dependencies", dependencies},
              {"duration_ms", duration_ms}};
}

// Only assembles values and cannot fail: it writes nothing and does not check that the files it
// names exist. The revision comes from the same function as in active.json, so receipt and record
// agree when built from the same runtime.
SkillRuntimeApplyReceipt skill_runtime_apply_receipt_from_system_runtime(const SkillRuntimePaths& paths,
                                                                        std::string_view python_version,
                                                                        const std::vector<std::string>& dependencies,
                                                                        const ReadySystemPythonRuntime& runtime,
                                                                        std::uint64_t duration_ms) {
  // Passed through from the runtime, so it need not be one of the four words `skill_status` uses.
  return SkillRuntimeApplyReceipt{.status = runtime.status,
                                  .workspace_id = paths.workspace_id,
                                  .workspace_path = infra::path_text(paths.workspace_path),
                                  .skill_name = paths.skill_name,
                                  .python_version = std::string(python_version),
                                  .revision = system_runtime_revision(runtime),
                                  .env_path = infra::path_text(runtime.env_path),
                                  .python_path = infra::path_text(runtime.python_path),
                                  .manifest_path = infra::path_text(paths.manifest_path),
                                  .requirements_in_path = infra::path_text(paths.requirements_in_path),
                                  .requirements_txt_path = infra::path_text(paths.requirements_txt_path),
                                  .dependencies = dependencies,
                                  .duration_ms = duration_ms};
}

}  // namespace ostrel::runtime
