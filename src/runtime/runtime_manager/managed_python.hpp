#pragma once
// Managed CPython builds in runtime/python: finding an installed build of a
// version, and installing one with uv when it is missing.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "infra/records/record.hpp"

namespace ostrel::runtime {

struct ManagedPythonStatus {
  std::string status;          // "ready" when already installed, "installed" by this call
  std::string python_version;  // as asked, not the patch version found
  std::string python_path;     // <build folder>/bin/python, links not resolved
  std::string uv_path;
  std::string install_dir;

  static constexpr infra::RecordForm form{.name = "ManagedPythonStatus"};
  static void describe(auto& f, auto& r) {
    f.required("status", r.status);
    f.required("python_version", r.python_version);
    f.required("python_path", r.python_path);
    f.required("uv_path", r.uv_path);
    f.required("install_dir", r.install_dir);
  }
};

// The interpreter of a build "cpython-<V>-..." (preferred) or
// "cpython-<V>.<patch>..." (the byte-greatest path) whose `bin/python` lies
// inside the install folder. A missing install folder finds nothing; a folder
// that cannot be resolved or listed is an error.
std::expected<std::optional<std::filesystem::path>, std::string> find_managed_python_in_install_dir(
    const std::filesystem::path& install_dir, std::string_view version);

// Whether runtime/python holds a build of the version.
std::expected<bool, std::string> managed_python_available(std::string_view version);

// Runs "python install <V>" with the given uv unless a build is found; no
// time limit. Installs of one version into one folder run one at a time.
std::expected<ManagedPythonStatus, std::string> ensure_python_with_paths(const std::filesystem::path& uv_path,
                                                                        const std::filesystem::path& cache_root,
                                                                        const std::filesystem::path& install_dir,
                                                                        std::string_view version);

// The bootstrap, then `ensure_python_with_paths` in the runtime's folders.
std::expected<ManagedPythonStatus, std::string> ensure_python(std::string_view version);

}  // namespace ostrel::runtime
