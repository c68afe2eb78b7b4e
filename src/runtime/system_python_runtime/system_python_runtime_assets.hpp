#pragma once
// What a build of the shared system Python runtime needs from the Python
// asset root: the baseline, the target's lock and the two registries.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"
#include "runtime/python_package_registry/python_package_registry.hpp"

namespace ostrel::runtime {

struct SystemPythonBaselineSpec {
  std::string revision;
  std::string python_version;
  std::vector<std::string> packages;  // canonical names

  static constexpr infra::RecordForm form{.name = "SystemPythonBaselineSpec"};
  static void describe(auto& f, auto& r) {
    f.required("revision", r.revision);
    f.required("python_version", r.python_version);
    f.required("packages", r.packages);
  }
};

struct SystemPythonRuntimeAssets {
  SystemPythonBaselineSpec baseline;
  std::filesystem::path lock_path;
  ImportAliasRegistry import_alias_registry;
  ExtrasCompatRegistry extras_compat_registry;
};

// Loads "baseline.json", checks "locks/<triple>.requirements.txt" exists, then
// the two registries; the first failure is the answer. The loaded baseline's
// `python_version` is the managed Python version of this start, the
// interpreter the runtime is built on (the shipped file keeps its own).
std::expected<SystemPythonRuntimeAssets, std::string> load_system_python_runtime_assets(std::string_view triple);

}  // namespace ostrel::runtime
