#include "tools/exec/exec_command_env.hpp"

#include <sys/stat.h>

#include <set>
#include <vector>

#include "infra/files/user_data_paths.hpp"
#include "infra/process/child_environment.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> split_search_path(std::string_view path) {
  std::vector<std::string> entries;
  std::set<std::string> seen;
  while (true) {
    auto colon = path.find(':');
    std::string entry(path.substr(0, colon));
    if (!entry.empty() && seen.insert(entry).second) entries.push_back(entry);
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return entries;
}

bool is_executable_regular_file(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0;
}

std::optional<fs::path> home_folder() {
  auto home = infra::home_dir();
  return home ? std::optional<fs::path>(*home) : std::nullopt;
}

}  // namespace

std::string merge_host_search_path(std::string_view path, const std::optional<fs::path>& home) {
  std::string merged(path);
  std::vector<std::string> extra;
  if (home) extra.push_back((*home / ".local" / "bin").string());
  for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin", "/usr/local/sbin", "/usr/sbin", "/sbin"}) {
    extra.emplace_back(folder);
  }
  for (const auto& folder : extra) merged += ":" + folder;
  std::string result;
  for (const auto& entry : split_search_path(merged)) {
    if (!result.empty()) result += ':';
    result += entry;
  }
  return result;
}

const std::map<std::string, std::string>& host_command_env() {
  static const std::map<std::string, std::string> environment = [] {
    auto captured = infra::child_process_environment();
    auto path = captured.find("PATH");
    captured["PATH"] = merge_host_search_path(path == captured.end() ? "" : path->second, home_folder());
    return captured;
  }();
  return environment;
}

std::optional<std::string> resolve_command_for_env(std::string_view command,
                                                   const std::optional<std::string>& search_path,
                                                   const std::optional<fs::path>& working_dir) {
  std::string text(infra::trim_whitespace(command));
  if (text.empty()) return std::nullopt;
  if (text.starts_with("~/") || text.starts_with("~\\")) {
    auto home = home_folder();
    if (home) return (*home / text.substr(2)).string();
  }
  fs::path as_path(text);
  if (as_path.is_absolute() || text.find('/') != std::string::npos) return text;
  if (!search_path) return std::nullopt;

  std::error_code ec;
  fs::path base = working_dir ? *working_dir : fs::current_path(ec);
  if (base.is_relative()) base = fs::absolute(base, ec);
  for (const auto& entry : split_search_path(*search_path)) {
    fs::path folder(entry);
    if (folder.is_relative()) folder = base / folder;
    fs::path candidate = folder / text;
    if (is_executable_regular_file(candidate)) return candidate.string();
  }
  return std::nullopt;
}

std::string resolve_exec_command_path(std::string_view command, const fs::path& working_dir,
                                      const ExecEnvSpec& env) {
  std::optional<std::string> search_path;
  if (auto found = env.vars.find("PATH"); found != env.vars.end()) {
    search_path = found->second;
  } else if (auto host = host_command_env().find("PATH"); host != host_command_env().end()) {
    search_path = host->second;
  }
  return resolve_command_for_env(command, search_path, working_dir).value_or(std::string(command));
}

void apply_exec_command_env(infra::ProcessSpec& child, const ExecEnvSpec& env) {
  for (const auto& [name, value] : host_command_env()) child.environment[name] = value;
  for (const auto& [name, value] : env.vars) child.environment[name] = value;
}

}  // namespace ostrel::tools
