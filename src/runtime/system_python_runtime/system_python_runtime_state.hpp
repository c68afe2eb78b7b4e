#pragma once
// The identity of a built shared runtime and the state file "state.json" that
// records the active and the previous one.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "infra/records/record.hpp"

namespace ostrel::runtime {

// Two runtimes are the same exactly when all six fields are equal.
struct SystemPythonRuntimeIdentity {
  std::string triple;
  std::string python_version;
  std::string baseline_revision;
  std::vector<std::string> extension_packages;  // canonical, sorted, unique
  std::string import_alias_revision;
  std::string extras_registry_revision;

  bool operator==(const SystemPythonRuntimeIdentity&) const = default;

  static constexpr infra::RecordForm form{.name = "SystemPythonRuntimeIdentity"};
  static void describe(auto& f, auto& r) {
    f.required("triple", r.triple);
    f.required("python_version", r.python_version);
    f.required("baseline_revision", r.baseline_revision);
    f.required("extension_packages", r.extension_packages);
    f.required("import_alias_revision", r.import_alias_revision);
    f.required("extras_registry_revision", r.extras_registry_revision);
  }
};

struct SystemPythonRuntimeState {
  std::optional<SystemPythonRuntimeIdentity> active;
  std::optional<SystemPythonRuntimeIdentity> previous;
  std::vector<std::string> extension_packages;
  std::uint64_t degraded_reuse_count = 0;

  // Every package list as canonical names, sorted, without duplicates.
  SystemPythonRuntimeState normalized() &&;

  static constexpr infra::RecordForm form{.name = "SystemPythonRuntimeState"};
  static void describe(auto& f, auto& r) {
    f.nullable("active", r.active);
    f.nullable("previous", r.previous);
    f.required("extension_packages", r.extension_packages);
    f.required("degraded_reuse_count", r.degraded_reuse_count);
  }
};

// A missing file is the empty state; otherwise the bare read or parser error.
std::expected<SystemPythonRuntimeState, std::string> load_system_python_runtime_state_at(
    const std::filesystem::path& path);

// Writes the normalized copy as two-space JSON without a final line feed to
// a temporary beside the target (infra/files/beside_target_temps.hpp), then renames it over
// the target. Errors are the bare system error text; the target keeps its
// old content.
std::expected<void, std::string> save_system_python_runtime_state_at(const std::filesystem::path& path,
                                                                     const SystemPythonRuntimeState& state);

}  // namespace ostrel::runtime
