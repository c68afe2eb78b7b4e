#pragma once
// Python package name rules and the package registries shipped in the Python
// asset root: which requirement needs explicit approval, canonical names, and
// the import-alias and extras-compatibility registries.
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "infra/files/atomic_file.hpp"
#include "infra/records/record.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::runtime {

// Trimmed and ASCII-lower-cased: true for installer commands, options, VCS,
// file and local-path references and anything with a URL or " @ "; and for
// every text that is no requirement by package name (a name, extras, version
// clauses, an environment marker): a path or an archive in any spelling
// ("dist/x-1.0.tar.gz", "x-1.0.tar.gz", "x@file:..."), which uv would build
// from what the text points at.
bool runtime_dependency_requires_explicit_approval(std::string_view requirement);

// The canonical name of a plain requirement (name, extras, version
// specifiers): lower-case, runs of "-", "_", "." as one "-". None for
// anything else (markers, direct references, URLs, options, comments, the
// name of an archive file such as "x-1.0.tar.gz").
std::optional<std::string> canonical_package_name(std::string_view requirement);

// The canonical names of the entries that have one, sorted, without duplicates.
std::vector<std::string> canonicalize_package_names(const std::vector<std::string>& requirements);

// The Python asset root: OSTREL_SYSTEM_PYTHON_RUNTIME_ASSET_ROOT when the
// variable is present (even empty: then the empty path, so the registry files
// are looked for relative to the working folder), else the packaged folder
// recorded at start-up, else the source tree's `resources/runtime-bootstrap/python`.
// Not checked for existence.
std::filesystem::path runtime_bootstrap_python_dir();

// The packaged `runtime-bootstrap/python` folder, set once at start-up when
// it exists in the resource folder.
enum class BundledPythonDirOutcome { set, missing, already_set, resource_dir_failed };
struct BundledPythonDirResult {
  BundledPythonDirOutcome outcome;
  std::string detail;  // the path, or the resource folder's error
};
BundledPythonDirResult set_bundled_runtime_bootstrap_python_dir();
std::optional<std::filesystem::path> BUNDLED_RUNTIME_BOOTSTRAP_PYTHON_DIR();
// Test hook: forgets the recorded folder.
void reset_bundled_runtime_bootstrap_python_dir_for_tests();

// Lexical normalisation, component by component: the root kept, "." dropped,
// ".." removing the previous component (nothing at the root or the start).
struct CleanPath {
  static std::filesystem::path clean(const std::filesystem::path& path);
};

struct ImportAliasRegistryFile {
  std::string revision;
  std::map<std::string, std::string> aliases;

  static constexpr infra::RecordForm form{.name = "ImportAliasRegistryFile"};
  static void describe(auto& f, auto& r) {
    f.required("revision", r.revision);
    f.required("aliases", r.aliases);
  }
};

struct ExtrasCompatRegistryFile {
  std::string revision;
  std::map<std::string, std::vector<std::string>> profiles;

  static constexpr infra::RecordForm form{.name = "ExtrasCompatRegistryFile"};
  static void describe(auto& f, auto& r) {
    f.required("revision", r.revision);
    f.required("profiles", r.profiles);
  }
};

// The loaded alias registry: keys trimmed and ASCII-lower-cased; of file keys
// that become equal, the one written byte-greatest wins.
struct ImportAliasRegistry {
  std::string revision;
  std::map<std::string, std::string> aliases;
};
using ExtrasCompatRegistry = ExtrasCompatRegistryFile;

// "import-aliases.json" and "extras-compat.json" of the asset root, read on
// every call: "failed to read {path}: {reason}" or "failed to parse {path}: {reason}".
std::expected<ImportAliasRegistry, std::string> load_import_alias_registry();
std::expected<ExtrasCompatRegistry, std::string> load_extras_compat_registry();

// The package that provides a module's top-level part (lower-cased), from the
// registry only: the module name is never taken as the package.
std::optional<std::string> resolve_missing_import_package(std::string_view module, const ImportAliasRegistry& registry);

// A whole file of the asset root read as a record, with the two texts above.
template <class T>
std::expected<T, std::string> read_python_asset_file(const std::filesystem::path& path) {
  auto bytes = infra::read_file_bytes(path);
  if (!bytes)
    return std::unexpected(fmt::format("failed to read {}: {}", infra::path_text(path),
                                       std::error_code(bytes.error(), std::generic_category()).message()));
  if (auto fault = infra::first_utf8_fault(*bytes))
    return std::unexpected(
        fmt::format("failed to read {}: {}", infra::path_text(path), infra::describe_utf8_fault(*fault)));
  auto record = infra::read_json_text<T>(*bytes);
  if (!record) return std::unexpected(fmt::format("failed to parse {}: {}", infra::path_text(path), record.error()));
  return record;
}


}  // namespace ostrel::runtime
