/*
 * Finds the two things an office run needs, the runtime folder with its scripts and a Python
 * interpreter, and tests that this Python can import the required modules. For both, an
 * environment variable comes first; the fallback is the bundled folder for the scripts and the
 * session's workspace runtime for Python. Each result carries a source name that says which one
 * was used. check_runtime joins the steps: it resolves both, starts the probe script through
 * run_office_command and returns a JSON report, or the first failure as an office error.
 */
#include "tools/office/office_runtime.hpp"

#include <sys/stat.h>

#include <fmt/core.h>

#include "infra/config/settings.hpp"
#include "infra/files/path_status.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/runtime_manager/workspace_runtime.hpp"
#include "tools/office/office_command.hpp"

namespace fs = std::filesystem;

namespace ostrel::tools {
namespace {

using infra::Json;

constexpr std::string_view kRuntimeFolder = "office-runtime-oss";
constexpr std::string_view kRuntimeDirVariable = "OSTREL_OFFICE_OSS_RUNTIME_DIR";
constexpr std::string_view kPythonVariable = "OSTREL_OFFICE_OSS_PYTHON";
constexpr std::string_view kNotADirHint = "Point OSTREL_OFFICE_OSS_RUNTIME_DIR at a valid office-runtime-oss directory.";

// Takes the module names from its arguments and tries each one, so a single run reports all the
// failures together. Catching Exception also covers a package that is installed but raises while
// loading. Failures go to stderr as one JSON line with exit code 1; if all the imports work, the
// script itself prints nothing and exits with 0.
constexpr std::string_view kProbeScript = R"(
import importlib
import json
import sys

missing = []
for module_name in sys.argv[1:]:
    try:
        importlib.import_module(module_name)
    except Exception as exc:
        missing.append({"module": module_name, "error": f"{type(exc).__name__}: {exc}"})

if missing:
    print(json.dumps({"missing": missing}), file=sys.stderr)
    sys.exit(1)
)";

// Anything at the path: a folder, a file, or a link whose target exists.
bool something_exists(const fs::path& path) {
  // Only the return value matters, info is not read. Any stat failure, such as a parent folder
  // that may not be searched, also counts as nothing there.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::string_view office_import_probe_script() { return kProbeScript; }

// Used for both the named and the bundled folder, so the two meet the same demands; source is only
// recorded.
std::expected<OfficeOssRuntimePaths, std::string> validate_runtime_dir(fs::path root, std::string_view source,
                                                                       const OfficeErrorContext& context) {
  if (!infra::is_existing_dir(root)) {
    return std::unexpected(office_error(context, "OFFICE_OSS_RUNTIME_MISSING", root,
                                        "Open-source Office runtime path is not a directory.", kNotADirHint));
  }
  OfficeOssRuntimePaths paths{.root = root,
                              .manifest = root / "manifest.json",
                              .run_builder = root / "python" / "run_builder.py",
                              .render_inspect = root / "python" / "render_inspect.py",
                              .source = std::string(source)};
  // The first missing file in this order is the one reported, and checked_path names that file and
  // not the root.
  for (const fs::path* file : {&paths.manifest, &paths.run_builder, &paths.render_inspect}) {
    if (!infra::is_existing_file(*file)) {
      return std::unexpected(office_error(
          context, "OFFICE_OSS_RUNTIME_INVALID", *file, "Open-source Office runtime is missing a required file.",
          "Ensure manifest.json, python/run_builder.py, and python/render_inspect.py are bundled."));
    }
  }
  return paths;
}

std::expected<OfficeOssRuntimePaths, std::string> resolve_office_oss_runtime(
    const std::optional<fs::path>& resource_dir, const OfficeErrorContext& context) {
  // A variable with text in it settles the matter: if its folder fails validation, that error is
  // returned and the bundled folder is not tried. A blank value counts as unset.
  if (auto named = infra::env_var(kRuntimeDirVariable)) {
    std::string_view trimmed = infra::trim_whitespace(*named);
    if (!trimmed.empty()) return validate_runtime_dir(fs::path(std::string(trimmed)), "env", context);
  }
  if (resource_dir) {
    fs::path bundled = *resource_dir / kRuntimeFolder;
    // Tests for anything at the path, not just a folder, so a plain file there is reported as "not
    // a directory" and not as "not found".
    if (something_exists(bundled)) return validate_runtime_dir(std::move(bundled), "bundled", context);
  }
  // resource_dir is passed as the checked path, so it is null in the error when no resource folder
  // was given.
  return std::unexpected(office_error(
      context, "OFFICE_OSS_RUNTIME_MISSING", resource_dir, "Open-source Office runtime directory was not found.",
      "Bundle office-runtime-oss, pass a resource directory, or set OSTREL_OFFICE_OSS_RUNTIME_DIR for development."));
}

std::expected<OfficePythonCommand, std::string> resolve_office_python_command(const fs::path& session_dir,
                                                                              const OfficeErrorContext& context) {
  // The named interpreter is taken as it is, without a look at whether it exists or runs.
  // check_runtime finds that out when it starts the probe. The session is not consulted in this
  // case.
  if (auto named = infra::env_var(kPythonVariable)) {
    std::string_view trimmed = infra::trim_whitespace(*named);
    if (!trimmed.empty()) return OfficePythonCommand{.command = std::string(trimmed), .source = "env"};
  }
  auto workspace = runtime::resolve_workspace_python_runtime(session_dir);
  // The result has two levels: an error here means the session's runtime could not be inspected,
  // while an empty value below means the inspection worked and found none. Both give the same
  // code, so the message tells them apart.
  if (!workspace) {
    return std::unexpected(office_error(
        context, "OFFICE_OSS_PYTHON_MISSING", session_dir,
        "Failed to inspect session workspace runtime: " + workspace.error(),
        "Repair the session runtime, run runtime.apply_sync with Office dependencies, or set OSTREL_OFFICE_OSS_PYTHON."));
  }
  if (!*workspace) {
    return std::unexpected(office_error(
        context, "OFFICE_OSS_PYTHON_MISSING", session_dir,
        "No explicit Office Python interpreter or active session workspace runtime was found.",
        "Run runtime.apply_sync for the session with the Office dependencies, or set OSTREL_OFFICE_OSS_PYTHON to a "
        "Python that has the required packages."));
  }
  return OfficePythonCommand{.command = (*workspace)->first, .source = "workspace_runtime"};
}

// Repeats the runtime part of the plan and adds what is known only after resolving: the real paths
// and, in "source", where the folder was found. The plan has a fixed name under that key.
Json runtime_json(const OfficeOssRuntimePaths& runtime, OfficeArtifactType type, std::string_view python_version) {
  const auto dependencies = office_python_dependencies(type);
  return Json{
      {"kind", "office_runtime_oss"},
      {"source", runtime.source},
      {"root", infra::path_text(runtime.root)},
      {"manifest", infra::path_text(runtime.manifest)},
      {"scripts",
       {{"run_builder", infra::path_text(runtime.run_builder)},
        {"render_inspect", infra::path_text(runtime.render_inspect)}}},
      {"builder_runtime", "office_runtime_oss_python"},
      {"python_version", python_version},
      {"python_dependencies", dependencies},
      {"python_imports", office_python_imports(type)},
      {"node_dependencies", office_node_dependencies(type)},
      {"native_tools", office_native_tools(type)},
      {"qa_capabilities", office_qa_capabilities(type)},
      {"setup_tool",
       {{"name", "runtime"},
        {"action", "apply_sync"},
        {"python_version", python_version},
        {"dependencies", dependencies}}},
      {"selection_rule",
       "Use Ostrel Desktop's bundled open-source Office runtime; do not use another vendor's hosted "
       "artifact-building tools or ad-hoc package installs."},
  };
}

Json python_runtime_json(const OfficePythonCommand& python) {
  return Json{{"source", python.source}, {"command", python.command}};
}

std::expected<Json, std::string> check_runtime(const std::optional<fs::path>& resource_dir, const fs::path& session_dir,
                                               const OfficeToolArgs& args, OfficeArtifactType type,
                                               std::string_view python_version, std::stop_token stop) {
  // workspace_ref is copied as given, without trimming or checking, because this action only
  // echoes it and builds no path from it.
  const OfficeErrorContext context{.action = std::string(infra::trim_whitespace(args.action)),
                                   .type = type,
                                   .workspace_ref = args.workspace_ref};
  // The folder is resolved before Python, so when both are missing the error is about the folder.
  auto runtime = resolve_office_oss_runtime(resource_dir, context);
  if (!runtime) return std::unexpected(runtime.error());
  auto python = resolve_office_python_command(session_dir, context);
  if (!python) return std::unexpected(python.error());

  // With "-c", Python puts the arguments after the script into sys.argv from index 1, so the
  // module names must follow it. The fields not set here keep their defaults: the application's
  // own working folder, no office variables and no confinement.
  OfficeCommand probe{.program = python->command, .arguments = {"-c", std::string(kProbeScript)}};
  for (std::string& module : office_python_imports(type)) probe.arguments.push_back(std::move(module));
  // An interpreter that cannot be started fails here, with the same code as a failed import below;
  // the message shows which it was. Cancellation and the time limit also return from here.
  auto output = run_office_command(probe, context, python->command, stop);
  if (!output) return std::unexpected(output.error());
  // True for exit code 1 from the probe, but also for any other nonzero code and for a child ended
  // by a signal. The message keeps the last part of stderr, up to 1200 characters.
  if (!output->succeeded()) {
    return std::unexpected(office_error(
        context, "OFFICE_OSS_DEPENDENCY_MISSING", fs::path(python->command),
        "Managed Python is missing Office dependencies. stderr: " + truncate_stderr(output->stderr_text, 1200),
        "Run runtime.apply_sync with the plan runtime.setup_tool before check_runtime, run_builder, or "
        "render_inspect."));
  }
  // Reached only when the probe exited with 0, so each module listed for this type was imported by
  // this very interpreter.
  return Json{
      {"status", "runtime_ready"},
      {"artifact_type", office_artifact_extension(type)},
      {"skill", office_artifact_skill(type)},
      {"workspace_ref", args.workspace_ref ? Json(*args.workspace_ref) : Json(nullptr)},
      {"runtime", runtime_json(*runtime, type, python_version)},
      {"python", python_runtime_json(*python)},
      {"next_steps",
       {"If this check fails in another session, call runtime action=\"apply_sync\" with the plan "
        "runtime.setup_tool first.",
        "Write or update the deterministic builder under builder/.",
        "Call office action=\"run_builder\" with builder_ref and workspace_ref.",
        "Call office action=\"render_inspect\" after the final native Office file exists.",
        "Call office action=\"finalize\" only after QA has passed."}},
  };
}

}  // namespace ostrel::tools
