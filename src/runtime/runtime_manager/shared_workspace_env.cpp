/*
 * Fingerprints a list of requested dependencies and checks a shared environment against its own
 * manifest. The check reads manifest.json, settles on a set of normalised package names and hands
 * that set to the installed-package check. Names recorded in the manifest come first; the
 * requested requirement lines are parsed only when those give nothing.
 */
#include "runtime/runtime_manager/shared_workspace_env.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include <fmt/core.h>

#include "infra/hashing.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/runtime_manager/installed_packages.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;

namespace {

bool is_shared_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

// The normalised name of a plain requirement, else none.
std::optional<std::string> plain_requirement_name(std::string_view entry) {
  const std::string_view text = infra::trim_whitespace(entry);
  // Blank lines, comments and option lines such as "-r base.txt" name no package.
  if (text.empty() || text.front() == '#' || text.front() == '-') return std::nullopt;
  std::size_t end = 0;
  while (end < text.size() && is_shared_name_char(text[end])) ++end;
  if (end == 0) return std::nullopt;
  std::string name = normalize_python_package_name(text.substr(0, end));
  if (name.empty()) return std::nullopt;
  std::string_view rest = text.substr(end);
  // Skips extras, counting depth so that nested brackets close together: "httpx[http2]>=0.27"
  // leaves ">=0.27". A bracket that never closes rejects the entry.
  for (;;) {
    rest = infra::trim_whitespace_start(rest);
    if (!rest.starts_with('[')) break;
    std::size_t depth = 0, i = 0;
    for (; i < rest.size(); ++i) {
      if (rest[i] == '[') ++depth;
      if (rest[i] == ']' && --depth == 0) break;
    }
    if (i == rest.size()) return std::nullopt;
    rest = rest.substr(i + 1);
  }
  if (rest.empty()) return name;
  if (rest.front() == ';' || rest.front() == '@') return std::nullopt;
  // "numpy>=1.26" gives its name, but "numpy>=1.26; python_version<'3.9'" gives none: a marker can
  // mean the package is rightly not installed, so it must not be expected.
  if (std::string_view("!<=>~").find(rest.front()) != std::string_view::npos &&
      rest.find_first_of(";/:@[\\") == std::string_view::npos)
    return name;
  return std::nullopt;
}

}  // namespace

std::string shared_env_dependency_fingerprint_for_values(const std::vector<std::string>& values) {
  infra::Sha256Stream digest;
  for (const auto& entry : normalize_shared_env_requested_dependencies(values)) {
    digest.update(entry);
    // The zero byte marks where an entry ends; without it "ab", "c" and "a", "bc" would hash
    // alike.
    digest.update(std::string_view("\0", 1));
  }
  return digest.finish_hex();
}

std::expected<void, std::string> validate_shared_workspace_env_packages_from_dir(const fs::path& env_dir) {
  const fs::path manifest_path = env_dir / "manifest.json";
  struct stat st {};
  if (::stat(manifest_path.c_str(), &st) != 0)
    return std::unexpected(fmt::format("shared env '{}' is missing manifest '{}'", infra::path_text(env_dir),
                                       infra::path_text(manifest_path)));
  auto manifest = read_json_file<SharedWorkspaceEnvManifest>(manifest_path);
  if (!manifest) return std::unexpected(manifest.error());
  std::set<std::string> expected;
  for (const auto& name : manifest->package_names)
    if (std::string normalized = normalize_python_package_name(name); !normalized.empty()) expected.insert(normalized);
  // Entries that yield no name are skipped, not reported, so the expected list can end up shorter
  // than the requested one, or empty.
  if (expected.empty())
    for (const auto& entry : manifest->requested_dependencies)
      if (auto name = plain_requirement_name(entry)) expected.insert(*name);
  return validate_env_contains_expected_packages(env_dir, {expected.begin(), expected.end()});
}

}  // namespace ostrel::runtime
