#include "runtime/runtime_manager/installed_packages.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include "infra/process/child_environment.hpp"
#include "infra/process/process.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;

namespace {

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
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) return std::unexpected(ec.message());
  return entries;
}

}  // namespace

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
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of('-') - first + 1);
}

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

std::expected<void, std::string> run_uv_pip_check_with_paths(const fs::path& uv_path, const fs::path& cache_root,
                                                             const fs::path& working_dir, const fs::path& python_path,
                                                             std::string_view error_code) {
  if (!metadata_readable(uv_path))
    return std::unexpected(fmt::format("RUNTIME_BOOTSTRAP_MISSING: managed runtime bootstrap uv not found at {}",
                                       infra::path_text(uv_path)));
  infra::ProcessSpec command{.program = uv_path.string(),
                             .arguments = {"pip", "check", "--python", infra::path_text(python_path)},
                             .working_dir = working_dir,
                             .environment = infra::child_process_environment()};
  if (auto applied = apply_uv_env_to_command(command, cache_root); !applied) return std::unexpected(applied.error());
  auto ran = infra::run_process(command);
  if (!ran) return std::unexpected(fmt::format("Failed to validate candidate env: {}", ran.error()));
  if (ran->status.exit_code != 0)
    return std::unexpected(
        fmt::format("{}: {}", error_code, infra::truncate_chars(infra::utf8_decode_lossy(ran->stderr_text), 2000)));
  return {};
}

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
  std::ranges::sort(site_folders);
  site_folders.erase(std::unique(site_folders.begin(), site_folders.end()), site_folders.end());
  if (site_folders.empty())
    return std::unexpected(fmt::format("env '{}' is missing site-packages directories for expected packages: {}",
                                       infra::path_text(env_dir), fmt::join(expected, ", ")));

  std::set<std::string> installed;
  for (const auto& site : site_folders) {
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
      if (const auto hyphen = stem.rfind('-');
          hyphen != std::string_view::npos && hyphen + 1 < stem.size() && stem[hyphen + 1] >= '0' &&
          stem[hyphen + 1] <= '9')
        stem = stem.substr(0, hyphen);
      if (std::string normalized = normalize_python_package_name(stem); !normalized.empty())
        installed.insert(std::move(normalized));
    }
  }
  std::vector<std::string> missing;
  for (const auto& name : expected)
    if (!installed.contains(name)) missing.push_back(name);
  if (!missing.empty())
    return std::unexpected(fmt::format("env '{}' is missing installed package metadata for expected packages: {}",
                                       infra::path_text(env_dir), fmt::join(missing, ", ")));
  return {};
}

}  // namespace ostrel::runtime
