#pragma once
// The packaged uv and its runtime copy: the application's resources hold one
// uv build for the target with a manifest giving its SHA-256; the runtime
// folder runtime/bin/<target> holds a checked copy, the manifest it came with
// and a `uvx` wrapper. `ensure_bootstrap` makes that copy current.
#include <expected>
#include <filesystem>
#include <string>

#include "infra/records/record.hpp"

namespace ostrel::runtime {

struct BundledUvManifest {
  std::string uv_version;
  std::string target_triple;
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::string source;
  std::string built_at;

  static constexpr infra::RecordForm form{.name = "BundledUvManifest", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("uv_version", r.uv_version);
    f.required("target_triple", r.target_triple);
    f.required("sha256", r.sha256);
    f.required("source", r.source);
    f.required("built_at", r.built_at);
  }
};

struct BootstrapStatus {
  std::string status;  // "ready" when nothing was written, else "installed"
  std::string target_triple;
  std::string uv_path;
  std::string uvx_path;
  std::string uv_version;
  std::string manifest_path;
  std::string source_uv_path;
  std::string source_manifest_path;

  static constexpr infra::RecordForm form{.name = "BootstrapStatus"};
  static void describe(auto& f, auto& r) {
    f.required("status", r.status);
    f.required("target_triple", r.target_triple);
    f.required("uv_path", r.uv_path);
    f.required("uvx_path", r.uvx_path);
    f.required("uv_version", r.uv_version);
    f.required("manifest_path", r.manifest_path);
    f.required("source_uv_path", r.source_uv_path);
    f.required("source_manifest_path", r.source_manifest_path);
  }
};

// runtime-bootstrap/<target> in the resource folder, else under the
// development source folder's parent; the first that exists.
std::expected<std::filesystem::path, std::string> resolve_bundled_bootstrap_dir();
std::expected<std::filesystem::path, std::string> resolve_bundled_uv_path();
std::expected<std::filesystem::path, std::string> resolve_bundled_uv_manifest_path();
// The packaged manifest, refused when it is for another target.
std::expected<BundledUvManifest, std::string> read_bundled_uv_manifest();

// The file's SHA-256 as 64 lower-case hexadecimal digits, read in 8192-byte blocks.
std::expected<std::string, std::string> compute_sha256_hex(const std::filesystem::path& path);

// The four-line wrapper text that runs the `uv` beside it with "tool run".
std::string uvx_wrapper_text();
// Writes the wrapper unless it is already exact, then makes it 0755; true when written.
std::expected<bool, std::string> ensure_uvx_wrapper(const std::filesystem::path& path);

// No quarantine attribute exists on this platform: always succeeds.
std::expected<void, std::string> clear_macos_quarantine_xattr(const std::filesystem::path& path);

// Makes the runtime copy current. Calls are serialised; a copy is written to
// a temporary file and renamed over its target, so a running uv keeps its file
// and no torn copy is ever seen. A failed call leaves a copy that the next
// call finds not current.
std::expected<BootstrapStatus, std::string> ensure_bootstrap();

}  // namespace ostrel::runtime
