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
// file and local-path references and anything with a URL or " @ ".
bool runtime_dependency_requires_explicit_approval(std::string_view requirement);

// The canonical name of a plain requirement (name, extras, version
// specifiers): lower-case, runs of "-", "_", "." as one "-". None for
// anything else (markers, direct references, URLs, options, comments).
std::optional<std::string> canonical_package_name(std::string_view requirement);

// The canonical names of the entries that have one, sorted, without duplicates.
std::vector<std::string> canonicalize_package_names(const std::vector<std::string>& requirements);

// The Python asset root: OSTREL_SYSTEM_PYTHON_RUNTIME_ASSET_ROOT when set,
// else `runtime-bootstrap/python` in the resource folder when it exists, else
// the source tree's `resources/runtime-bootstrap/python`.
std::filesystem::path runtime_bootstrap_python_dir();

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

// "import-aliases.json" and "extras-compat.json" of the asset root, read on
// every call: "failed to read {path}: {reason}" or "failed to parse {path}: {reason}".
std::expected<ImportAliasRegistryFile, std::string> load_import_alias_registry();
std::expected<ExtrasCompatRegistryFile, std::string> load_extras_compat_registry();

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
