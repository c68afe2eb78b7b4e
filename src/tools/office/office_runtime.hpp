#pragma once
// The office runtime: the folder "office-runtime-oss" that holds the builder
// runner and the render/inspect script (named by OSTREL_OFFICE_OSS_RUNTIME_DIR
// for development, else shipped in the resource folder), the Python
// interpreter that runs them (OSTREL_OFFICE_OSS_PYTHON, else the session
// workspace runtime's), their JSON descriptions, and the action
// "check_runtime", which probes the interpreter for the type's modules.
// Everything is looked up afresh on every call.
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "tools/office/office_args.hpp"
#include "tools/office/office_artifact_type.hpp"
#include "tools/office/office_error.hpp"

namespace ostrel::tools {

struct OfficeOssRuntimePaths {
  std::filesystem::path root;
  std::filesystem::path manifest;
  std::filesystem::path run_builder;
  std::filesystem::path render_inspect;
  std::string source;  // "env" or "bundled"
};

struct OfficePythonCommand {
  std::string command;  // a path, or the variable's trimmed text (may be a bare name)
  std::string source;   // "env" or "workspace_runtime"
};

std::expected<OfficeOssRuntimePaths, std::string> resolve_office_oss_runtime(
    const std::optional<std::filesystem::path>& resource_dir, const OfficeErrorContext& context);

// The folder, then "manifest.json", "python/run_builder.py" and
// "python/render_inspect.py", links followed; the first missing one is named.
std::expected<OfficeOssRuntimePaths, std::string> validate_runtime_dir(std::filesystem::path root,
                                                                       std::string_view source,
                                                                       const OfficeErrorContext& context);

std::expected<OfficePythonCommand, std::string> resolve_office_python_command(
    const std::filesystem::path& session_dir, const OfficeErrorContext& context);

// Keys sorted; `python_version` is the managed Python version.
infra::Json runtime_json(const OfficeOssRuntimePaths& runtime, OfficeArtifactType type,
                         std::string_view python_version);
infra::Json python_runtime_json(const OfficePythonCommand& python);

// The import probe run by "check_runtime", byte for byte.
std::string_view office_import_probe_script();

// The action "check_runtime": "runtime_ready" with the runtime, the
// interpreter and the next steps, or the first office error.
std::expected<infra::Json, std::string> check_runtime(const std::optional<std::filesystem::path>& resource_dir,
                                                      const std::filesystem::path& session_dir,
                                                      const OfficeToolArgs& args, OfficeArtifactType type,
                                                      std::string_view python_version, std::stop_token stop = {});

}  // namespace ostrel::tools
