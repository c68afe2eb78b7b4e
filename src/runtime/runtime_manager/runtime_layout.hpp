#pragma once
// The managed runtime's folder tree under the user-data root, the runtime's
// own copy of uv, the environment every uv command gets, and the count of
// runtime operations in progress (the janitor's cleanup waits for zero).
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "infra/files/atomic_file.hpp"
#include "infra/process/process.hpp"
#include "infra/records/record.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::runtime {

// The one platform target: the machine's own triple. It names the folder
// under runtime/bin, the packaged bootstrap folder, and the value the packaged
// manifest must carry.
#if defined(__aarch64__)
inline constexpr std::string_view runtime_target_triple = "aarch64-unknown-linux-gnu";
#else
inline constexpr std::string_view runtime_target_triple = "x86_64-unknown-linux-gnu";
#endif

using RuntimePathResult = std::expected<std::filesystem::path, std::string>;

// Creates the twelve folders of the tree, in order; the first error ends it.
// The uv folder is left to `runtime_uv_dir`.
std::expected<void, std::string> ensure_runtime_roots();

// runtime/bin/<target triple>, created with its parents.
RuntimePathResult runtime_uv_dir();
// The three files in it; only the folder is created.
RuntimePathResult runtime_uv_path();
RuntimePathResult runtime_uvx_path();
RuntimePathResult runtime_uv_manifest_path();

struct UvCommandEnv {
  std::filesystem::path uv_cache_dir;
  std::filesystem::path python_cache_dir;
  std::filesystem::path python_install_dir;
};

// The cache root's `uv` and `python` folders and runtime/python, all created.
std::expected<UvCommandEnv, std::string> prepare_uv_command_env(const std::filesystem::path& cache_root);

// Sets UV_CACHE_DIR, UV_PYTHON_CACHE_DIR, UV_PYTHON_INSTALL_DIR,
// UV_PYTHON_INSTALL_BIN="false" and UV_SYSTEM_CERTS="true" on the command
// (over what it inherits), then the package-index settings. On error the command is left untouched.
std::expected<void, std::string> apply_uv_env_to_command(infra::ProcessSpec& command,
                                                         const std::filesystem::path& cache_root);
std::expected<void, std::string> apply_uv_env_to_command_with_install_dir(infra::ProcessSpec& command,
                                                                          const std::filesystem::path& cache_root,
                                                                          const std::filesystem::path& install_dir);

// The file's mode becomes exactly 0755; a file that cannot be examined is an
// error and is left as it is.
std::expected<void, std::string> ensure_executable(const std::filesystem::path& path);

// The whole file as UTF-8 JSON read into the record; never a partial one.
template <class T>
std::expected<T, std::string> read_json_file(const std::filesystem::path& path) {
  auto text = infra::read_file_to_string(path);
  if (!text) return std::unexpected(text.error());
  if (auto fault = infra::first_utf8_fault(*text)) return std::unexpected(infra::describe_utf8_fault(*fault));
  return infra::read_json_text<T>(*text);
}

// Runtime operations in progress; the janitor's cleanup skips while above 0.
inline std::atomic<std::uint64_t> ACTIVE_RUNTIME_ACTIVITY_COUNT{0};

// Held exclusively by the janitor from its activity check to its last sweep;
// an operation passes it on entry, so none starts while the sweeps run.
inline std::shared_mutex& RUNTIME_JANITOR_GATE() {
  static std::shared_mutex gate;
  return gate;
}

// Counts one operation from construction to destruction, on every way out.
// Waits at its start while the janitor sweeps, never for another operation.
class RuntimeActivity {
 public:
  RuntimeActivity() {
    std::shared_lock pass(RUNTIME_JANITOR_GATE());
    ACTIVE_RUNTIME_ACTIVITY_COUNT.fetch_add(1);
  }
  ~RuntimeActivity() { ACTIVE_RUNTIME_ACTIVITY_COUNT.fetch_sub(1); }
  RuntimeActivity(const RuntimeActivity&) = delete;
  RuntimeActivity& operator=(const RuntimeActivity&) = delete;
};

}  // namespace ostrel::runtime
