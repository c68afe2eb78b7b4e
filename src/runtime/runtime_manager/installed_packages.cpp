/*
 * Answers whether a Python environment holds the packages it should, without importing anything.
 * Names from requests and from metadata folders go through one normalizer, so both sides compare
 * as plain strings. The metadata scan gathers names from the environment's own site folders first
 * and turns to the base interpreter's folders only when a name is still missing. The uv check runs
 * a child process instead, and a thread-local chain of companions lets a caller do other work on
 * the same thread while that child runs. Failures travel back as text in std::expected.
 */
#include "runtime/runtime_manager/installed_packages.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include "infra/files/atomic_file.hpp"
#include "infra/process/process.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/runtime_manager/uv_command.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;

namespace {

// Follows links, so a dangling link counts as absent, and any kind of file counts as present.
// Every stat failure reads as "not there", a refused permission included.
bool metadata_readable(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool is_requirement_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

bool is_ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Entries of a folder; a listing or entry error is the system's text.
std::expected<std::vector<fs::directory_entry>, std::string> list_folder(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A failed increment sets the error and ends the loop, so the check after it keeps a half-read
  // folder from passing as a complete listing.
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) return std::unexpected(ec.message());
  return entries;
}

// Adds the normalized names of the distributions in `site` to `names`.
std::expected<void, std::string> add_distribution_names(const fs::path& site, std::set<std::string>& names);

// The key's value in a pyvenv.cfg text ("home = /usr/bin"), trimmed.
std::optional<std::string> pyvenv_value(std::string_view text, std::string_view key) {
  // The first line with the key wins, and only its first "=" splits it, so a value may hold more
  // of them. Keys compare case-sensitively. A last line without a newline is still read, since the
  // rest then becomes empty and ends the loop.
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (infra::trim_whitespace(line.substr(0, equals)) == key)
      return std::string(infra::trim_whitespace(line.substr(equals + 1)));
  }
  return std::nullopt;
}

}  // namespace

// "Foo._Bar" gives "foo-bar": the dot writes a hyphen, the underscore finds last_hyphen set and
// writes nothing. A dropped character leaves last_hyphen alone, so separators on both sides of it
// still merge into one.
std::string normalize_python_package_name(std::string_view name) {
  const std::string_view trimmed = infra::trim_whitespace(name);
  std::string out;
  bool last_hyphen = false;
  for (char c : trimmed) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      out += infra::ascii_lower(c);
      last_hyphen = false;
    } else if (c >= '0' && c <= '9') {
      out += c;
      last_hyphen = false;
    } else if (c == '-' || c == '.' || c == '_') {
      if (!last_hyphen) out += '-';
      last_hyphen = true;
    }
  }
  const auto first = out.find_first_not_of('-');
  // A name made only of separators or dropped characters ends here as empty; the length computed
  // below needs at least one other character.
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of('-') - first + 1);
}

// The leading run of name characters is normalized and the rest keeps its spelling without blanks:
// "Foo_Bar >= 1.0" becomes "foo-bar>=1.0". Sorting makes the result independent of the order of
// the request.
std::vector<std::string> normalize_shared_env_requested_dependencies(const std::vector<std::string>& requested) {
  std::vector<std::string> normalized;
  for (const auto& entry : requested) {
    const std::string_view text = infra::trim_whitespace(entry);
    if (text.empty() || text.front() == '#' || text.front() == '-') continue;
    std::size_t end = 0;
    while (end < text.size() && is_requirement_name_char(text[end])) ++end;
    std::string name = end > 0 ? normalize_python_package_name(text.substr(0, end)) : std::string();
    if (!name.empty()) {
      for (char c : text.substr(end))
        if (!is_ascii_blank(c)) name += c;
      normalized.push_back(std::move(name));
      continue;
    }
    // Reached when no usable name leads the entry. In "./my  pkg" the run is just ".", which
    // normalizes to nothing, so the entry is kept as text with each run of whitespace made one
    // space: "./my pkg". Steps go by whole UTF-8 characters, so none is split.
    std::string words;
    for (std::size_t i = 0; i < text.size();) {
      while (i < text.size() && infra::is_unicode_whitespace(infra::utf8_code_point_at(text, i)))
        i += infra::utf8_char_length(text, i);
      const std::size_t start = i;
      while (i < text.size() && !infra::is_unicode_whitespace(infra::utf8_code_point_at(text, i)))
        i += infra::utf8_char_length(text, i);
      if (i > start) {
        if (!words.empty()) words += ' ';
        words += text.substr(start, i - start);
      }
    }
    normalized.push_back(std::move(words));
  }
  std::ranges::sort(normalized);
  normalized.erase(std::unique(normalized.begin(), normalized.end(),
                               [](const std::string& a, const std::string& b) {
                                 return infra::equals_ignore_ascii_case(a, b);
                               }),
                   normalized.end());
  return normalized;
}

namespace {

// The innermost companion of this thread's checks.
thread_local BesidePackageCheck* beside_check = nullptr;

}  // namespace

// Companions form a stack through previous_, which must be read before the body replaces the
// thread's pointer. Values therefore have to be destroyed on the thread that made them, in reverse
// order of creation.
BesidePackageCheck::BesidePackageCheck(std::function<void(const fs::path&)> prepare, std::function<void(bool)> answered)
    : prepare_(std::move(prepare)), answered_(std::move(answered)), previous_(beside_check) {
  beside_check = this;
}

BesidePackageCheck::~BesidePackageCheck() { beside_check = previous_; }

// The companion is picked up once, before uv starts, so prepare and answered go to the same object
// even if prepare sets up a companion of its own for a while.
std::expected<void, std::string> run_uv_pip_check_with_paths(const fs::path& uv_path, const fs::path& cache_root,
                                                             const fs::path& working_dir, const fs::path& python_path,
                                                             std::string_view error_code) {
  // Tested first so that an absent uv gets its own error code instead of a general launch failure.
  if (!metadata_readable(uv_path))
    return std::unexpected(fmt::format("RUNTIME_BOOTSTRAP_MISSING: managed runtime bootstrap uv not found at {}",
                                       infra::path_text(uv_path)));
  auto command = uv_command(uv_path, {"pip", "check", "--python", infra::path_text(python_path)}, working_dir, cache_root);
  if (!command) return std::unexpected(command.error());
  BesidePackageCheck* companion = beside_check;
  bool prepared = false;
  if (companion)
    command->meanwhile = [&] {
      // Records that prepare was reached. The flag and the companion are captured by reference,
      // which holds because the command runs to its end within this function.
      prepared = true;
      companion->prepare_(python_path);
    };
  auto ran = run_uv_command(*command);
  const bool passed = ran && ran->status.exit_code == 0;
  // Told before the error returns below, so a companion that has prepared something hears of a
  // failed run as well as of a failed check.
  if (prepared) companion->answered_(passed);
  if (!ran) return std::unexpected(fmt::format("Failed to validate candidate env: {}", ran.error()));
  if (ran->status.exit_code != 0)
    return std::unexpected(
        fmt::format("{}: {}", error_code, infra::truncate_chars_keeping_end(infra::utf8_decode_lossy(ran->stderr_text), 2000)));
  return {};
}

namespace {

// Traced on "foo_bar-1.2.dist-info": the suffix goes, the cut at the hyphen before "1" leaves
// "foo_bar", and the set receives "foo-bar". A stem without such a hyphen is used whole. The
// listing is complete before the first insert, so an error leaves the set as it was.
std::expected<void, std::string> add_distribution_names(const fs::path& site, std::set<std::string>& names) {
  auto entries = list_folder(site);
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    const std::string name = entry.path().filename().native();
    if (!infra::is_valid_utf8(name)) continue;
    std::string_view stem = name;
    if (stem.ends_with(".dist-info")) {
      stem.remove_suffix(10);
    } else if (stem.ends_with(".egg-info")) {
      stem.remove_suffix(9);
    } else {
      continue;
    }
    // The name ends at the first hyphen before a digit ("lxml-4.9.2", "foo-1.0-py3.11").
    for (auto hyphen = stem.find('-'); hyphen != std::string_view::npos; hyphen = stem.find('-', hyphen + 1))
      if (hyphen + 1 < stem.size() && stem[hyphen + 1] >= '0' && stem[hyphen + 1] <= '9') {
        stem = stem.substr(0, hyphen);
        break;
      }
    if (std::string normalized = normalize_python_package_name(stem); !normalized.empty())
      names.insert(std::move(normalized));
  }
  return {};
}

}  // namespace

// Reads at best effort: a missing or incomplete pyvenv.cfg gives an empty set, and a site folder
// that cannot be listed is passed over, so the caller sees fewer names, not an error.
std::set<std::string> system_site_distribution_names(const fs::path& env_dir) {
  std::set<std::string> names;
  auto config = infra::read_file_to_string(env_dir / "pyvenv.cfg");
  if (!config) return names;
  const auto system_site = pyvenv_value(*config, "include-system-site-packages");
  const auto home = pyvenv_value(*config, "home");
  const auto version = pyvenv_value(*config, "version_info").or_else([&] { return pyvenv_value(*config, "version"); });
  if (!system_site || !infra::equals_ignore_ascii_case(*system_site, "true") || !home || home->empty() || !version)
    return names;
  // Keeps major.minor: in "3.11.2" the second dot is at 4, which leaves "3.11" and the folder name
  // "python3.11". With fewer dots the search finds nothing and the whole text is kept.
  const auto second_dot = version->find('.', version->find('.') + 1);
  const std::string python = "python" + version->substr(0, second_dot);
  // The home key names the folder of the executable, so "/usr/bin" gives the prefix "/usr".
  const fs::path prefix = fs::path(*home).parent_path();
  // The layouts site.py knows: the prefix's site-packages, Debian's
  // dist-packages and those of /usr/local.
  for (const fs::path& site : {prefix / "lib" / python / "site-packages", prefix / "lib" / "python3" / "dist-packages",
                               prefix / "lib" / python / "dist-packages",
                               prefix / "local" / "lib" / python / "dist-packages"})
    if (metadata_readable(site)) (void)add_distribution_names(site, names);
  return names;
}

// Expected names must already be normalized: "PyYAML" would be reported missing although the scan
// holds "pyyaml".
std::expected<void, std::string> validate_env_contains_expected_packages(const fs::path& env_dir,
                                                                         const std::vector<std::string>& expected) {
  if (expected.empty()) return {};
  std::vector<fs::path> site_folders;
  if (const fs::path windows = env_dir / "Lib" / "site-packages"; metadata_readable(windows))
    site_folders.push_back(windows);
  for (const char* lib : {"lib", "lib64"}) {
    const fs::path folder = env_dir / lib;
    if (!metadata_readable(folder)) continue;
    auto entries = list_folder(folder);
    if (!entries) return std::unexpected(entries.error());
    for (const auto& entry : *entries) {
      std::error_code ec;
      if (!entry.is_directory(ec)) continue;
      const std::string name = entry.path().filename().native();
      if (!infra::is_valid_utf8(name) || !name.starts_with("python")) continue;
      if (const fs::path site = entry.path() / "site-packages"; metadata_readable(site)) site_folders.push_back(site);
    }
  }
  // Removes equal paths only. Where lib64 is a link to lib the same folder is read twice, which
  // the set of names absorbs.
  std::ranges::sort(site_folders);
  site_folders.erase(std::unique(site_folders.begin(), site_folders.end()), site_folders.end());
  // An environment without a site folder of its own fails here, before the base interpreter's
  // packages are considered.
  if (site_folders.empty())
    return std::unexpected(fmt::format("env '{}' is missing site-packages directories for expected packages: {}",
                                       infra::path_text(env_dir), fmt::join(expected, ", ")));

  std::set<std::string> installed;
  for (const auto& site : site_folders)
    if (auto added = add_distribution_names(site, installed); !added) return added;
  // The base interpreter's folders are read at most once, and only after the first miss. The name
  // that caused the read is looked up again before it counts as missing.
  bool system_read = false;
  std::vector<std::string> missing;
  for (const auto& name : expected) {
    if (installed.contains(name)) continue;
    if (!system_read) {
      installed.merge(system_site_distribution_names(env_dir));
      system_read = true;
      if (installed.contains(name)) continue;
    }
    missing.push_back(name);
  }
  if (!missing.empty())
    return std::unexpected(fmt::format("env '{}' is missing installed package metadata for expected packages: {}",
                                       infra::path_text(env_dir), fmt::join(missing, ", ")));
  return {};
}

}  // namespace ostrel::runtime
