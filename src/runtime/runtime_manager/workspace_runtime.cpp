/*
 * Keeps the record of which Python environment a workspace runs on, and answers questions about
 * it. Each entry point that is given a workspace folder first goes through
 * `workspace_runtime_paths`, which turns the folder into an id and a set of state paths.
 * `inspect_active_runtime_state` then reads `active.json` and checks the environment it names, and
 * the status, freeze and interpreter lookups are built from that one inspection. A broken
 * environment travels as data inside the inspection, while an unreadable record or an unavailable
 * runtime folder fails the call. The system runtime functions produce the same kind of record and
 * a matching receipt.
 */
#include "runtime/runtime_manager/workspace_runtime.hpp"


#include <fmt/core.h>
#include <fmt/ranges.h>

#include "infra/files/path_status.hpp"
#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/hashing.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/runtime_manager/installed_packages.hpp"
#include "runtime/runtime_manager/managed_python.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/runtime_manager/shared_workspace_env.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;
using infra::Json;

namespace {

// The last component in lower-case ASCII letters and digits, every other run
// of characters as one "-"; "workspace" when nothing is left.
std::string workspace_slug(const fs::path& canonical) {
  const std::string name = canonical.filename().native();
  std::string slug;
  if (!name.empty() && infra::is_valid_utf8(name)) {
    // Steps by whole characters and looks at the first byte of each; a non-ASCII character fails
    // both letter ranges and becomes a dash. "My Project (2)" gives "my-project-2-", since the
    // space and the bracket before the 2 share one dash.
    for (std::size_t i = 0; i < name.size(); i += infra::utf8_char_length(name, i)) {
      const char c = name[i];
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        slug += c;
      } else if (c >= 'A' && c <= 'Z') {
        slug += infra::ascii_lower(c);
      } else if (slug.empty() || slug.back() != '-') {
        slug += '-';
      }
    }
  }
  // Cuts the dashes at both ends: for "-ab-" the first kept index is 1 and the last 2, so the
  // length is 2 - 1 + 1 = 2. A name such as "***" is only "-" by now, so nothing is found and the
  // fixed word is used.
  const auto first = slug.find_first_not_of('-');
  if (first == std::string::npos) return "workspace";
  return slug.substr(first, slug.find_last_not_of('-') - first + 1);
}

// Null when the file is missing; its whole UTF-8 text, or the read error.
std::expected<Json, std::string> optional_text_file(const fs::path& path) {
  // Null keeps a missing file apart from an empty one, which comes back as "".
  if (!infra::path_exists(path)) return Json(nullptr);
  auto text = infra::read_file_to_string(path);
  if (!text) return std::unexpected(text.error());
  // The text goes into a JSON string, which has to be valid UTF-8, so a bad byte is reported here
  // instead of surfacing when the JSON is written out.
  if (auto fault = infra::first_utf8_fault(*text)) return std::unexpected(infra::describe_utf8_fault(*fault));
  return Json(std::move(*text));
}

// The workspace paths are filled in whether or not their files exist, so a status uses this to
// show only those that are on disk.
std::optional<std::string> text_if_exists(const fs::path& path) {
  if (!infra::path_exists(path)) return std::nullopt;
  return infra::path_text(path);
}

}  // namespace

// Twelve hex digits are 48 bits of the hash. Workspace ids and system revisions both end in this
// value, so a change of length or hash would give an existing workspace a new id, and with it a
// new, empty state folder.
std::string short_sha256_hex(std::string_view text) { return infra::sha256_hex(text).substr(0, 12); }

// Not a pure lookup: it creates the workspace folder when missing, and the "envs" and "locks"
// folders of its state. Callers that only read, such as `workspace_status`, therefore leave these
// folders behind too. The JSON and requirements files are only named here, and may not exist.
std::expected<WorkspaceRuntimePaths, std::string> workspace_runtime_paths(const fs::path& workspace) {
  auto workspaces = infra::runtime_workspaces_dir();
  if (!workspaces) return std::unexpected(workspaces.error());
  if (workspace.empty()) return std::unexpected(std::string("WORKSPACE_ROOT_REQUIRED"));
  if (auto made = infra::create_folders(workspace); !made) return std::unexpected(infra::file_error_text(made.error()));
  std::error_code ec;
  const fs::path canonical = infra::canonical_path(workspace, ec);
  if (ec)
    return std::unexpected(
        fmt::format("WORKSPACE_ROOT_CANONICALIZE_FAILED: {} ({})", infra::path_text(workspace), ec.message()));

  WorkspaceRuntimePaths paths;
  // The slug is for people and can repeat: "/a/My App" and "/b/my-app" both give "my-app". The
  // hash of the whole canonical path tells them apart, and it is taken from the canonical form so
  // that different spellings resolving to one folder share one state.
  paths.workspace_id = workspace_slug(canonical) + "-" + short_sha256_hex(infra::path_text(canonical));
  paths.workspace_path = canonical;
  paths.state_root = *workspaces / paths.workspace_id;
  paths.locks_dir = paths.state_root / "locks";
  for (const fs::path& dir : {paths.state_root / "envs", paths.locks_dir})
    if (auto created = infra::ensure_dir(dir); !created) return std::unexpected(created.error());
  paths.active_path = paths.state_root / "active.json";
  paths.manifest_path = paths.state_root / "manifest.json";
  paths.requirements_in_path = paths.locks_dir / "requirements.in";
  paths.requirements_txt_path = paths.locks_dir / "requirements.txt";
  return paths;
}

// Creates the same folders as `workspace_runtime_paths`, so the returned path exists on success.
std::expected<fs::path, std::string> workspace_state_root(const fs::path& workspace) {
  auto paths = workspace_runtime_paths(workspace);
  if (!paths) return std::unexpected(paths.error());
  return paths->state_root;
}

// Maps the short and the long spelling of a mode to the long one. An absent, empty or unknown mode
// counts as local and is not an error. Outer whitespace is ignored but case is not: " shared "
// gives "workspace_shared", while "Shared" gives "workspace_local".
std::string canonical_workspace_runtime_mode(const std::optional<std::string>& mode) {
  const std::string_view text = mode ? infra::trim_whitespace(*mode) : std::string_view();
  if (text == "system_python" || text == "workspace_system_python") return "workspace_system_python";
  if (text == "shared" || text == "workspace_shared") return "workspace_shared";
  return "workspace_local";
}

bool workspace_runtime_uses_shared_env(const std::optional<std::string>& mode) {
  return canonical_workspace_runtime_mode(mode) == "workspace_shared";
}

// There are four outcomes to tell apart. An error means the record could not be read; an
// inspection with nothing set means there is no record; `active` with `error` means the record
// exists but its environment failed a check; `active` with `healthy` means every check passed. The
// first failing check ends the inspection, so `error` holds one reason.
std::expected<RuntimeInspection<ActiveRuntimeState>, std::string> inspect_active_runtime_state_at(
    const WorkspaceRuntimePaths& paths, const fs::path& uv_path, const fs::path& cache_root) {
  RuntimeInspection<ActiveRuntimeState> inspection;
  if (!infra::path_exists(paths.active_path)) return inspection;
  auto active = read_json_file<ActiveRuntimeState>(paths.active_path);
  if (!active) return std::unexpected(active.error());
  inspection.active = std::move(*active);
  const ActiveRuntimeState& record = *inspection.active;
  // Comes before the package check, so a deleted environment is reported as missing paths, with
  // both of them named, and not as whatever uv would say about an absent interpreter.
  if (!infra::path_exists(record.python_path) || !infra::path_exists(record.env_path)) {
    inspection.error = fmt::format("RUNTIME_ENV_INVALID: active runtime points to missing paths (env='{}', python='{}')",
                                   record.env_path, record.python_path);
    return inspection;
  }
  // A failure here is a finding about the environment: its text goes into `error`, and the call
  // itself still succeeds with `active` filled in.
  if (auto checked = run_uv_pip_check_with_paths(uv_path, cache_root, paths.workspace_path, record.python_path,
                                                 "RUNTIME_UV_PIP_CHECK_FAILED");
      !checked) {
    inspection.error = checked.error();
    return inspection;
  }
  // Shared environments get one more validation. The mode is read from the record, so one stored
  // as "shared" is covered as well as "workspace_shared".
  if (workspace_runtime_uses_shared_env(record.runtime_mode))
    if (auto valid = validate_shared_workspace_env_packages_from_dir(record.env_path); !valid) {
      inspection.error = fmt::format("RUNTIME_ENV_INVALID: {}", valid.error());
      return inspection;
    }
  // Reached only when no check failed, so `healthy` and `error` are never both set. It is a copy
  // of the record, which lets `active_runtime_state` move it out without touching `active`.
  inspection.healthy = record;
  return inspection;
}

// Runs the inspection with the uv program and cache of the managed runtime;
// `inspect_active_runtime_state_at` takes both from its caller.
std::expected<RuntimeInspection<ActiveRuntimeState>, std::string> inspect_active_runtime_state(
    const WorkspaceRuntimePaths& paths) {
  auto uv_dir = runtime_uv_dir();
  if (!uv_dir) return std::unexpected(uv_dir.error());
  auto cache = infra::runtime_cache_dir();
  if (!cache) return std::unexpected(cache.error());
  return inspect_active_runtime_state_at(paths, *uv_dir / "uv", *cache);
}

// No record and a broken environment both come back as an empty optional, without the reason. A
// caller that has to tell them apart needs the inspection itself.
std::expected<std::optional<ActiveRuntimeState>, std::string> active_runtime_state(const WorkspaceRuntimePaths& paths) {
  auto inspection = inspect_active_runtime_state(paths);
  if (!inspection) return std::unexpected(inspection.error());
  return std::move(inspection->healthy);
}

// Without a record the readiness keeps its default values. With a broken one the recorded revision
// and paths are still filled in beside `env_error`, so their presence does not mean the
// environment works; `env_ready` says that.
WorkspaceRuntimeReadiness workspace_runtime_readiness_from_inspection(
    const RuntimeInspection<ActiveRuntimeState>& inspection) {
  WorkspaceRuntimeReadiness readiness;
  if (!inspection.active) return readiness;
  const ActiveRuntimeState& active = *inspection.active;
  readiness.env_error = inspection.error;
  readiness.active_revision = active.revision;
  readiness.active_python_path = active.python_path;
  readiness.active_env_path = active.env_path;
  // The mode is passed on as recorded, while the kind below is its canonical form: a record with
  // "shared" yields the mode "shared" and the kind "workspace_shared". Comparisons should use the
  // kind.
  readiness.runtime_mode = active.runtime_mode.value_or("workspace_local");
  readiness.runtime_env_kind = canonical_workspace_runtime_mode(active.runtime_mode);
  if (*readiness.runtime_env_kind == "workspace_shared") {
    readiness.shared_env_key = active.shared_env_key;
    // A shared record without a path of its own falls back on its environment path; for other
    // kinds both shared fields stay unset.
    readiness.shared_env_path = active.shared_env_path.value_or(active.env_path);
  }
  readiness.env_ready = readiness.env_healthy = inspection.healthy.has_value();
  return readiness;
}

// A broken environment does not fail this call, as it is reported in `workspace_env_error`.
// Failing to read the record, find a runtime folder or search for the managed Python does, and
// then no partial status is returned.
std::expected<WorkspaceRuntimeStatus, std::string> workspace_status(const fs::path& workspace) {
  auto paths = workspace_runtime_paths(workspace);
  if (!paths) return std::unexpected(paths.error());
  auto inspection = inspect_active_runtime_state(*paths);
  if (!inspection) return std::unexpected(inspection.error());
  const WorkspaceRuntimeReadiness readiness = workspace_runtime_readiness_from_inspection(*inspection);

  auto uv_dir = runtime_uv_dir();
  if (!uv_dir) return std::unexpected(uv_dir.error());
  // The bootstrap counts as ready only when both "uv" and "uvx" are present; the second is looked
  // for only after the first is found.
  bool bootstrap_ready = infra::path_exists(*uv_dir / "uv");
  if (bootstrap_ready) {
    auto again = runtime_uv_dir();
    if (!again) return std::unexpected(again.error());
    bootstrap_ready = infra::path_exists(*again / "uvx");
  }
  auto python_dir = infra::runtime_python_dir();
  if (!python_dir) return std::unexpected(python_dir.error());
  // Two layers: an error means the search failed, while a successful search with an empty value
  // means no such Python was found, shown as `managed_python_installed` being false.
  auto python = find_managed_python_in_install_dir(*python_dir, managed_python_version());
  if (!python) return std::unexpected(python.error());
  auto root = infra::runtime_root_dir();
  if (!root) return std::unexpected(root.error());

  return WorkspaceRuntimeStatus{.target_triple = std::string(runtime_target_triple),
                                .runtime_root = infra::path_text(*root),
                                .workspace_id = paths->workspace_id,
                                .workspace_path = infra::path_text(paths->workspace_path),
                                .bootstrap_ready = bootstrap_ready,
                                .managed_python_installed = python->has_value(),
                                .workspace_env_ready = readiness.env_ready,
                                .workspace_env_healthy = readiness.env_healthy,
                                .workspace_env_error = readiness.env_error,
                                .active_revision = readiness.active_revision,
                                .active_python_path = readiness.active_python_path,
                                .active_env_path = readiness.active_env_path,
                                .manifest_path = text_if_exists(paths->manifest_path),
                                .requirements_in_path = text_if_exists(paths->requirements_in_path),
                                .requirements_txt_path = text_if_exists(paths->requirements_txt_path),
                                .runtime_mode = readiness.runtime_mode,
                                .runtime_env_kind = readiness.runtime_env_kind,
                                .shared_env_key = readiness.shared_env_key,
                                .shared_env_path = readiness.shared_env_path};
}

// Does no checking of its own: the caller supplies the status word and a record it already trusts
// to be current, and the fields are reshaped from these.
WorkspaceEnvStatus workspace_status_from_active(std::string_view status, const WorkspaceRuntimePaths& paths,
                                                ActiveRuntimeState active) {
  const std::string kind = canonical_workspace_runtime_mode(active.runtime_mode);
  WorkspaceEnvStatus env{.status = std::string(status),
                         .workspace_id = paths.workspace_id,
                         .workspace_path = infra::path_text(paths.workspace_path),
                         .revision = std::move(active.revision),
                         .env_path = active.env_path,
                         .python_path = std::move(active.python_path),
                         .python_version = std::move(active.python_version),
                         .runtime_mode = active.runtime_mode.value_or("workspace_local"),
                         .runtime_env_kind = kind};
  if (kind == "workspace_shared") {
    env.shared_env_key = std::move(active.shared_env_key);
    // Reads the path from `env`, which already holds its copy, when the record names no shared
    // path.
    env.shared_env_path = active.shared_env_path.value_or(env.env_path);
  }
  return env;
}

// Gives the interpreter path and the canonical mode. The optional is empty when there is no
// record, when a check failed, and also when the workspace uses a healthy shared environment, so
// an empty result alone does not mean that something is broken.
std::expected<std::optional<std::pair<std::string, std::string>>, std::string> resolve_workspace_python_runtime(
    const fs::path& workspace) {
  auto paths = workspace_runtime_paths(workspace);
  if (!paths) return std::unexpected(paths.error());
  auto inspection = inspect_active_runtime_state(*paths);
  if (!inspection) return std::unexpected(inspection.error());
  if (!inspection->healthy) return std::optional<std::pair<std::string, std::string>>();
  const std::string kind = canonical_workspace_runtime_mode(inspection->healthy->runtime_mode);
  if (kind == "workspace_shared") return std::optional<std::pair<std::string, std::string>>();
  return std::optional<std::pair<std::string, std::string>>(std::pair(inspection->healthy->python_path, kind));
}

// Derives the revision from the runtime's identity, so an unchanged identity gives the same
// revision every time and a changed Python version or package list gives another. The extension
// packages are joined in the order they are held, so reordering them changes the revision too. The
// result is "system-" and 12 hex digits.
std::string system_runtime_revision(const ReadySystemPythonRuntime& runtime) {
  const SystemPythonRuntimeIdentity& id = runtime.identity;
  const std::string text = fmt::format("{}::{}::{}::{}::{}::{}", id.triple, id.python_version, id.baseline_revision,
                                       fmt::join(id.extension_packages, "|"), id.import_alias_revision,
                                       id.extras_registry_revision);
  return "system-" + short_sha256_hex(text);
}

// Makes the system runtime the workspace's active one by replacing `active.json`. The dependencies
// are recorded as the caller gives them, with no check against what is installed. The state is
// returned only after the write succeeded, so it matches the file.
std::expected<ActiveRuntimeState, std::string> write_workspace_active_runtime_state_from_system_runtime(
    const WorkspaceRuntimePaths& paths, std::string_view python_version, const std::vector<std::string>& dependencies,
    const ReadySystemPythonRuntime& runtime) {
  ActiveRuntimeState state{.workspace_id = paths.workspace_id,
                           .workspace_path = infra::path_text(paths.workspace_path),
                           .python_version = std::string(python_version),
                           .revision = system_runtime_revision(runtime),
                           .env_path = infra::path_text(runtime.env_path),
                           .python_path = infra::path_text(runtime.python_path),
                           .synced_at = infra::format_rfc3339(infra::now()),
                           .synced_dependencies = dependencies,
                           .runtime_mode = "workspace_system_python"};
  if (auto made = infra::ensure_dir(paths.active_path.parent_path()); !made) return std::unexpected(made.error());
  if (auto written = infra::write_file_atomic(paths.active_path, infra::json_dump(infra::write_json(state), 2));
      !written)
    return std::unexpected(written.error());
  return state;
}

// Writes nothing. The revision comes from the same function as the one in the active record, so
// both agree for the same runtime. The manifest and requirements paths are given whether or not
// the files exist, unlike in `workspace_status`.
RuntimeApplyReceipt runtime_apply_receipt_from_system_runtime(const WorkspaceRuntimePaths& paths,
                                                              std::string_view python_version,
                                                              const ResolvedSyncSpec& spec,
                                                              const ReadySystemPythonRuntime& runtime,
                                                              std::uint64_t duration_ms) {
  return RuntimeApplyReceipt{.status = runtime.status,
                             .workspace_id = paths.workspace_id,
                             .workspace_path = infra::path_text(paths.workspace_path),
                             .python_version = std::string(python_version),
                             .revision = system_runtime_revision(runtime),
                             .env_path = infra::path_text(runtime.env_path),
                             .python_path = infra::path_text(runtime.python_path),
                             .manifest_path = infra::path_text(paths.manifest_path),
                             .requirements_in_path = infra::path_text(paths.requirements_in_path),
                             .requirements_txt_path = infra::path_text(paths.requirements_txt_path),
                             .combined_dependencies = spec.combined_dependencies,
                             .duration_ms = duration_ms,
                             .runtime_mode = "workspace_system_python",
                             .runtime_env_kind = "workspace_system_python"};
}

// Collects the workspace's records into one JSON value without changing them. The active record is
// included even when its environment failed a check, and the reason for that failure is not part
// of the result.
std::expected<Json, std::string> freeze_workspace(const fs::path& workspace) {
  auto paths = workspace_runtime_paths(workspace);
  if (!paths) return std::unexpected(paths.error());
  auto inspection = inspect_active_runtime_state(*paths);
  if (!inspection) return std::unexpected(inspection.error());
  const WorkspaceRuntimeReadiness readiness = workspace_runtime_readiness_from_inspection(*inspection);

  Json manifest = nullptr;
  if (infra::path_exists(paths->manifest_path)) {
    // Parsed into its type and written out again instead of being copied as text, so a manifest
    // that cannot be parsed fails the whole call; a missing one is null.
    auto read = read_json_file<WorkspaceRuntimeManifest>(paths->manifest_path);
    if (!read) return std::unexpected(read.error());
    manifest = Json(infra::write_json(*read));
  }
  auto requirements_in = optional_text_file(paths->requirements_in_path);
  if (!requirements_in) return std::unexpected(requirements_in.error());
  auto requirements_txt = optional_text_file(paths->requirements_txt_path);
  if (!requirements_txt) return std::unexpected(requirements_txt.error());

  // Unset values become null, so the keys of the result are the same for every workspace.
  auto or_null = [](const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); };
  return Json{{"workspace_id", paths->workspace_id},
              {"workspace_path", infra::path_text(paths->workspace_path)},
              {"active", inspection->active ? Json(infra::write_json(*inspection->active)) : Json(nullptr)},
              {"runtime_mode", or_null(readiness.runtime_mode)},
              {"runtime_env_kind", or_null(readiness.runtime_env_kind)},
              {"shared_env_key", or_null(readiness.shared_env_key)},
              {"shared_env_path", or_null(readiness.shared_env_path)},
              {"manifest", std::move(manifest)},
              {"requirements_in", std::move(*requirements_in)},
              {"requirements_txt", std::move(*requirements_txt)}};
}

}  // namespace ostrel::runtime
