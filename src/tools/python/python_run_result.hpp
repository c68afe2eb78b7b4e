#pragma once
// The outcome of a python run that ended by itself: the result object of a
// run that exited with 0 (the output, the files it left, its pictures, the
// warnings and lineage), or the failure payload of any other exit, completed
// with the runtime's facts. A result whose "success" is not true and every
// failure payload leave the tool as their compact JSON text, so the model sees
// the same fields either way.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"
#include "tools/lineage_fields.hpp"
#include "tools/python/python_args.hpp"
#include "tools/python/python_outputs.hpp"
#include "tools/python/python_probe.hpp"
#include "tools/python/python_run_args.hpp"
#include "tools/python/python_script_run.hpp"
#include "tools/python/skill_python_context.hpp"

namespace ostrel::tools {

// The runtime a run used, as the result reports it.
struct PythonRunRuntimeFacts {
  PythonProbe probe;
  std::string runtime_mode;
  std::string runtime_env_kind;
  std::optional<infra::Json> runtime_sync;
};

struct PythonRunResultInputs {
  PythonRunRuntimeFacts runtime;
  std::filesystem::path script;  // canonical
  std::filesystem::path cwd;     // canonical
  PythonArtifactMode artifact_mode = PythonArtifactMode::compute_only;
  std::string script_ref;  // trimmed
  std::string cwd_ref;     // effective
  std::optional<std::string> output_dir_ref;  // trimmed
  bool has_declared_outputs = false;          // `outputs` is a non-empty list
  std::uint64_t timeout_secs = 120;
  std::vector<std::string> argv;
  std::vector<PythonRunOutputBinding> bindings;
  bool has_write_args = false;
  PythonRunScope scope;
  std::filesystem::path session_dir;  // the session root of the handle registry
  const SkillPythonContext* skill = nullptr;
  std::optional<std::filesystem::path> output_dir;
  OutputDirSnapshot output_dir_before;
  std::optional<std::string> script_warning;
  PythonScriptRunOutput run;
  std::optional<infra::Json> missing_import_repair;
  ToolLineageArgs lineage;
};

inline constexpr std::string_view python_artifact_required_missing_outputs_message =
    "python.run completed without recognized reusable file outputs for artifact_mode='artifact_required'.";

// For an exit code of 0: the result object, or its compact JSON text as the
// error when an artifact-required run left no file. Registers the run's
// pictures in the session's image assets.
std::expected<infra::Json, std::string> build_python_run_result(runtime::ToolSessionState& state,
                                                                const PythonRunResultInputs& inputs);

// For any other exit code: the failure payload with the runtime's facts and
// the lineage, as compact JSON text.
std::string build_python_run_failure(const PythonRunResultInputs& inputs);

}  // namespace ostrel::tools
