#pragma once
// The python tool's arguments as the model sends them: one JSON object whose
// keys other than `action` may be missing or null (both mean "not given");
// unknown keys are ignored. The elements of `args` and `outputs` may also come
// as arrays holding their fields in declaration order. The lineage keys sit
// in the same object and are read by their own reader.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "runtime/path_handle_records.hpp"
#include "tools/lineage_fields.hpp"

namespace ostrel::tools {

inline constexpr std::uint64_t python_default_timeout_sec = 120;
inline constexpr std::uint64_t python_max_timeout_sec = 1800;

enum class PythonArgValueKind { path, literal, flag };
enum class PythonArtifactMode { compute_only, artifact_optional, artifact_required };

}  // namespace ostrel::tools

template <>
struct ostrel::infra::EnumSpelling<ostrel::tools::PythonArgValueKind> {
  static constexpr std::string_view type_name = "PythonArgValueKind";
  static constexpr std::array<std::string_view, 3> names{"path", "literal", "flag"};
};

template <>
struct ostrel::infra::EnumSpelling<ostrel::tools::PythonArtifactMode> {
  static constexpr std::string_view type_name = "PythonArtifactMode";
  static constexpr std::array<std::string_view, 3> names{"compute_only", "artifact_optional", "artifact_required"};
};

namespace ostrel::tools {

struct PythonRunArg {
  std::optional<std::string> flag;
  std::optional<std::string> value_ref;
  std::optional<runtime::FsPathIntent> path_intent;
  PythonArgValueKind value_kind = PythonArgValueKind::literal;

  static constexpr infra::RecordForm form{.name = "PythonRunArg", .positional = true};
  static void describe(auto& f, auto& r) {
    f.optional("flag", r.flag);
    f.optional("value_ref", r.value_ref);
    f.optional("path_intent", r.path_intent);
    f.required("value_kind", r.value_kind);
  }
};

struct PythonRunOutputSpec {
  std::string key;
  std::string path_ref;

  static constexpr infra::RecordForm form{.name = "PythonRunOutputSpec", .positional = true};
  static void describe(auto& f, auto& r) {
    f.required("key", r.key);
    f.required("path_ref", r.path_ref);
  }
};

struct PythonArgs {
  std::string action;
  std::optional<bool> auto_install;
  std::optional<std::string> script_ref;  // trimmed, never blank
  std::vector<PythonRunArg> args;
  std::optional<PythonArtifactMode> artifact_mode;
  std::optional<std::string> output_dir_ref;
  std::vector<PythonRunOutputSpec> outputs;
  std::optional<std::string> cwd_ref;  // trimmed, never blank
  std::optional<std::uint64_t> timeout_sec;
  ToolLineageArgs lineage;

  static constexpr infra::RecordForm form{.name = "PythonArgs"};
  static void describe(auto& f, auto& r) {
    f.required("action", r.action);
    f.optional("auto_install", r.auto_install);
    f.optional("script_ref", r.script_ref);
    f.optional("args", r.args);
    f.optional("artifact_mode", r.artifact_mode);
    f.optional("output_dir_ref", r.output_dir_ref);
    f.optional("outputs", r.outputs);
    f.optional("cwd_ref", r.cwd_ref);
    f.optional("timeout_sec", r.timeout_sec);
  }
};

// The arguments with their lineage, or the reader's own message (the driver
// puts "PYTHON_ARGS_SCHEMA_ERROR: " before it).
std::expected<PythonArgs, std::string> read_python_args(const infra::Json& input);

// A run's time-out: 120 when not given, at least 1, at most 1800.
std::uint64_t clamp_python_timeout_sec(std::optional<std::uint64_t> timeout_sec);

// Refuses the raw-path keys "script" and "cwd" of older callers, whatever
// their value; anything that is not an object passes.
std::expected<void, std::string> reject_legacy_python_run_fields(const infra::Json& input);

}  // namespace ostrel::tools
