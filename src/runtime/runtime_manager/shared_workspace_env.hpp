#pragma once
// Shared workspace environments (runtime/shared-envs/workspace): the manifest
// at the top of one, the fingerprint of its dependency set, and the check that
// its packages are installed. Nothing here creates one.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "infra/records/record.hpp"

namespace ostrel::runtime {

struct SharedWorkspaceEnvManifest {
  std::string key;
  std::string target_triple;
  std::string python_version;
  std::string revision;
  std::string dependency_fingerprint;
  std::vector<std::string> requested_dependencies;
  std::vector<std::string> package_names;
  std::string created_at;

  static constexpr infra::RecordForm form{.name = "SharedWorkspaceEnvManifest", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("key", r.key);
    f.required("target_triple", r.target_triple);
    f.required("python_version", r.python_version);
    f.required("revision", r.revision);
    f.defaulted("dependency_fingerprint", r.dependency_fingerprint);
    f.defaulted("requested_dependencies", r.requested_dependencies);
    f.defaulted("package_names", r.package_names);
    f.required("created_at", r.created_at);
  }
};

// SHA-256 over each normalised requested entry followed by a zero byte, in
// sorted order; equal for lists that normalise to the same set.
std::string shared_env_dependency_fingerprint_for_values(const std::vector<std::string>& values);

// The environment's `package_names` (else the plain requirements among its
// requested dependencies) all installed in it.
std::expected<void, std::string> validate_shared_workspace_env_packages_from_dir(const std::filesystem::path& env_dir);

}  // namespace ostrel::runtime
