/*
 * Decides which requirement texts need approval, reduces requirements to canonical package names
 * and reads two JSON registries from the asset root. The approval test first flags known prefixes
 * and URL forms, then parses name, extras, version clauses and marker, so a text that fits no rule
 * needs approval. The root is looked up again on each registry load. The packaged folder is shared
 * state behind one mutex, and a load uses it only if it was recorded before.
 */
#include "runtime/python_package_registry/python_package_registry.hpp"

#include <algorithm>
#include <array>
#include <mutex>

#include <fmt/core.h>

#include "infra/config/environment.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/path_status.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/python_package_registry/source_asset_root.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;

namespace {

// Matched against lower-cased text, so entries must be lower-case. The space in "pip " and "uv "
// keeps package names such as "pip-tools" or a bare "uv" from matching.
constexpr std::array<std::string_view, 15> explicit_approval_prefixes = {
    "-",    "pip ", "pip3 ", "python -m pip", "python3 -m pip", "py -m pip", "uv ", "uvx ",
    "poetry ", "git+", "file:", "./",  "../", "/", "~"};

// Plain ASCII ranges: the answer depends on no locale, and a byte of a multi-byte UTF-8 character
// ends a name.
bool is_package_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

bool is_package_name_separator(char c) { return c == '-' || c == '_' || c == '.'; }

// What follows the extras blocks ("[a,b]", nested brackets counted) after a
// name; none when a block is never closed.
std::optional<std::string_view> past_extras(std::string_view rest) {
  for (;;) {
    rest = infra::trim_whitespace_start(rest);
    if (!rest.starts_with('[')) return rest;
    std::size_t depth = 0;
    std::size_t close = 0;
    // For "[a[b]]>=1" the depth goes 1, 2, 1, 0 and ">=1" is left. The first character is an
    // opening bracket, so the unsigned depth is at least 1 before a closing one lowers it.
    for (; close < rest.size(); ++close) {
      if (rest[close] == '[') ++depth;
      if (rest[close] == ']' && --depth == 0) break;
    }
    if (close == rest.size()) return std::nullopt;
    rest = rest.substr(close + 1);
  }
}

}  // namespace

namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }

// Version clauses as a requirement by name writes them: "op version" joined
// by commas, no word after a version ("numpy>=1 --editable ." is not one).
bool plain_version_clauses(std::string_view text) {
  if (infra::trim_whitespace(text).empty()) return true;
  std::size_t from = 0;
  // `<=` lets a trailing comma yield one more, empty clause, which then fails: ">=1," is refused,
  // while ">=1,<2" splits into ">=1" and "<2".
  while (from <= text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    std::string_view clause = infra::trim_whitespace(text.substr(from, comma - from));
    std::size_t op = 0;
    while (op < clause.size() && std::string_view("!<=>~").find(clause[op]) != std::string_view::npos) ++op;
    // Three characters leave room for "==="; a rest that starts with no operator, such as "/x", is
    // refused here.
    if (op == 0 || op > 3) return false;
    const std::string_view version = infra::trim_whitespace(clause.substr(op));
    if (version.empty()) return false;
    for (char c : version)
      if (!is_package_name_char(c) && c != '*' && c != '+' && c != '!') return false;
    if (comma == text.size()) break;
    from = comma + 1;
  }
  return true;
}

// An environment marker: comparisons of marker names and quoted texts, with
// no option word ("-x" after a space) and nothing that names a location.
bool plain_marker(std::string_view text) {
  char previous = ' ';
  for (char c : text) {
    // Slash, backslash, colon and "@" are absent from this list, which keeps paths and URLs out of
    // a marker.
    const bool allowed = is_package_name_char(c) || is_space(c) || c == '\'' || c == '"' || c == '(' || c == ')' ||
                         c == '<' || c == '>' || c == '=' || c == '!' || c == '~' || c == '*' || c == '+' || c == ',';
    if (!allowed || (c == '-' && is_space(previous))) return false;
    previous = c;
  }
  return true;
}

// A requirement by package name alone: what an index resolves, never a
// file, folder or archive the text points at.
bool requirement_by_name(std::string_view text) {
  const std::size_t semicolon = text.find(';');
  const std::string_view head = infra::trim_whitespace(text.substr(0, semicolon));
  if (semicolon != std::string_view::npos && !plain_marker(text.substr(semicolon + 1))) return false;
  std::size_t end = 0;
  while (end < head.size() && is_package_name_char(head[end])) ++end;
  // Only the name goes to canonical_package_name, which would answer none for a marker or a
  // version in parentheses, both accepted here. Its archive check still applies, so "x-1.0.tar.gz"
  // fails at this step.
  if (!canonical_package_name(head.substr(0, end))) return false;
  auto after_extras = past_extras(head.substr(end));
  if (!after_extras) return false;
  std::string_view rest = *after_extras;
  // The older form in parentheses: "pkg (>=1)".
  if (rest = infra::trim_whitespace(rest); rest.starts_with('(') && rest.ends_with(')'))
    rest = rest.substr(1, rest.size() - 2);
  return plain_version_clauses(rest);
}

}  // namespace

bool runtime_dependency_requires_explicit_approval(std::string_view requirement) {
  const std::string text = infra::ascii_lowercase(infra::trim_whitespace(requirement));
  if (text.empty()) return false;
  for (auto prefix : explicit_approval_prefixes)
    if (text.starts_with(prefix)) return true;
  if (text.find("://") != std::string::npos || text.find(" @ ") != std::string::npos) return true;
  // What no pattern above caught must still parse: "x@file:y" has the name "x", but its rest
  // starts with "@" instead of an operator, so it needs approval.
  return !requirement_by_name(text);
}

std::optional<std::string> canonical_package_name(std::string_view requirement) {
  const std::string_view text = infra::trim_whitespace(requirement);
  if (text.empty() || text.front() == '#' || text.front() == '-') return std::nullopt;
  std::size_t end = 0;
  while (end < text.size() && is_package_name_char(text[end])) ++end;
  // The name of an archive file is a file, not a package ("x-1.0.tar.gz").
  const std::string lowered = infra::ascii_lowercase(text.substr(0, end));
  // Tested before the separators are rewritten, because afterwards ".tar.gz" would read "-tar-gz"
  // and match nothing.
  for (std::string_view archive : {".whl", ".zip", ".tar", ".tar.gz", ".tgz", ".tar.bz2", ".tbz", ".tar.xz", ".txz",
                                   ".egg"})
    if (lowered.ends_with(archive)) return std::nullopt;
  std::string name;
  for (char c : text.substr(0, end)) {
    if (is_package_name_separator(c)) {
      // A dash is added only when the name does not already end in one, so "Foo__Bar.baz" becomes
      // "foo-bar-baz".
      if (name.empty() || name.back() != '-') name += '-';
    } else {
      name += infra::ascii_lower(c);
    }
  }
  const auto first = name.find_first_not_of('-');
  if (first == std::string::npos) return std::nullopt;
  name = name.substr(first, name.find_last_not_of('-') - first + 1);

  auto after_extras = past_extras(text.substr(end));
  if (!after_extras) return std::nullopt;  // an unclosed extras block
  const std::string_view rest = *after_extras;
  if (rest.empty()) return name;
  // "numpy>=1" gives "numpy", while "numpy>=1; extra=='x'" contains a semicolon and gives none.
  // The empty rest was answered above, so front() has a character to read.
  if (std::string_view("!<=>~").find(rest.front()) != std::string_view::npos &&
      rest.find_first_of(";/:@[\\") == std::string_view::npos)
    return name;
  return std::nullopt;
}

std::vector<std::string> canonicalize_package_names(const std::vector<std::string>& requirements) {
  std::vector<std::string> names;
  for (const auto& requirement : requirements)
    if (auto name = canonical_package_name(requirement)) names.push_back(std::move(*name));
  // std::unique drops equal neighbours only, so the names have to be sorted first.
  std::ranges::sort(names);
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

namespace {

std::mutex& bundled_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Hands out a reference to the shared value, so a caller must hold bundled_mutex() for as long as
// it uses it.
std::optional<fs::path>& bundled_dir() {
  static std::optional<fs::path> dir;
  return dir;
}

}  // namespace

std::optional<fs::path> BUNDLED_RUNTIME_BOOTSTRAP_PYTHON_DIR() {
  std::lock_guard lock(bundled_mutex());
  return bundled_dir();
}

void reset_bundled_runtime_bootstrap_python_dir_for_tests() {
  std::lock_guard lock(bundled_mutex());
  bundled_dir().reset();
}

BundledPythonDirResult set_bundled_runtime_bootstrap_python_dir() {
  auto resources = infra::resource_dir();
  if (!resources) return {BundledPythonDirOutcome::resource_dir_failed, resources.error()};
  const fs::path packaged = *resources / "runtime-bootstrap" / "python";
  if (!infra::path_exists(packaged)) return {BundledPythonDirOutcome::missing, infra::path_text(packaged)};
  // Taken after the disk checks and held across both the test and the store: of two concurrent
  // callers, one records its folder and the other gets `already_set` with the recorded path.
  std::lock_guard lock(bundled_mutex());
  if (bundled_dir()) return {BundledPythonDirOutcome::already_set, infra::path_text(*bundled_dir())};
  bundled_dir() = packaged;
  return {BundledPythonDirOutcome::set, infra::path_text(packaged)};
}

fs::path CleanPath::clean(const fs::path& path) {
  fs::path out;
  // Names are collected apart from the root, so ".." cannot remove it: "/a/../../b/./c" drops "a",
  // ignores the second ".." and ends as "/b/c".
  std::vector<fs::path> parts;
  for (const auto& part : path) {
    if (part == path.root_path() || part == path.root_name() || part == path.root_directory()) {
      out /= part;
    } else if (part == ".") {
      continue;
    } else if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty()) {
      parts.push_back(part);
    }
  }
  for (const auto& part : parts) out /= part;
  return out;
}

fs::path runtime_bootstrap_python_dir() {
  if (auto root = infra::environment_value("OSTREL_SYSTEM_PYTHON_RUNTIME_ASSET_ROOT")) return fs::path(*root);
  if (auto bundled = BUNDLED_RUNTIME_BOOTSTRAP_PYTHON_DIR()) return *bundled;
  return CleanPath::clean(source_tree_python_asset_root());
}

std::expected<ImportAliasRegistry, std::string> load_import_alias_registry() {
  auto file = read_python_asset_file<ImportAliasRegistryFile>(runtime_bootstrap_python_dir() / "import-aliases.json");
  if (!file) return std::unexpected(file.error());
  ImportAliasRegistry registry{.revision = std::move(file->revision)};
  std::map<std::string, std::string> written_key;  // normalised key -> the file key it came from
  for (auto& [key, value] : file->aliases) {
    std::string normalized = infra::ascii_lowercase(infra::trim_whitespace(key));
    auto seen = written_key.find(normalized);
    // "CV2" and "cv2" both normalise to "cv2"; the value of the second is kept, its bytes being
    // greater.
    if (seen != written_key.end() && seen->second > key) continue;
    written_key[normalized] = key;
    registry.aliases[std::move(normalized)] = value;
  }
  return registry;
}

std::expected<ExtrasCompatRegistry, std::string> load_extras_compat_registry() {
  return read_python_asset_file<ExtrasCompatRegistryFile>(runtime_bootstrap_python_dir() / "extras-compat.json");
}

std::optional<std::string> resolve_missing_import_package(std::string_view module, const ImportAliasRegistry& registry) {
  std::string_view name = infra::trim_whitespace(module);
  // "Foo.bar" is looked up as "foo"; without a dot the whole text is the name. A text starting
  // with a dot leaves an empty name and gets no answer.
  name = infra::trim_whitespace(name.substr(0, name.find('.')));
  if (name.empty()) return std::nullopt;
  // Lower-cased to match the keys load_import_alias_registry stores; a registry filled in another
  // way must keep that form.
  auto found = registry.aliases.find(infra::ascii_lowercase(name));
  if (found == registry.aliases.end()) return std::nullopt;
  return found->second;
}

}  // namespace ostrel::runtime
