/*
 * Finds the commands that packages installed into a Python environment's bin folder, removes those
 * named like a system command, and checks the rest. Names come from the packages' RECORD files, so
 * a bin file that no package recorded is left alone. The check fails while a shadowing command is
 * present, so the removal has to come first.
 */
#include "runtime/runtime_manager/env_commands.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include "runtime/host_command_env/host_command_env.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;

namespace {

// The RECORD files of the distributions in the environment's own site folders.
std::vector<fs::path> record_files(const fs::path& env_dir) {
  // A missing or unreadable folder yields fewer records, not an error.
  std::vector<fs::path> records;
  std::error_code ec;
  for (fs::directory_iterator lib(env_dir / "lib", ec), end; !ec && lib != end; lib.increment(ec)) {
    if (!lib->path().filename().native().starts_with("python")) continue;
    std::error_code site_ec;
    for (fs::directory_iterator dist(lib->path() / "site-packages", site_ec); !site_ec && dist != end;
         dist.increment(site_ec))
      if (dist->path().extension() == ".dist-info") records.push_back(dist->path() / "RECORD");
  }
  return records;
}

// The interpreter a "#!" line names, when it is an absolute path; none for
// "#!/usr/bin/env ..." and the relocatable "#!/bin/sh" launcher, which are there.
std::optional<fs::path> shebang_interpreter(const fs::path& script) {
  // "#! /opt/py/bin/python -E" gives "/opt/py/bin/python"; a relative name gives none.
  std::ifstream in(script, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || !line.starts_with("#!")) return std::nullopt;
  std::string_view rest = std::string_view(line).substr(2);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  rest = rest.substr(0, rest.find_first_of(" \t\r"));
  if (!rest.starts_with('/')) return std::nullopt;
  return fs::path(rest);
}

bool path_present(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// RECORD paths start at site-packages, so three levels up is the environment's root.
// "../../../bin/pip,..." gives "pip"; the set sorts the names and drops duplicates.
std::vector<std::string> package_command_names(const fs::path& env_dir) {
  constexpr std::string_view prefix = "../../../bin/";
  std::set<std::string> names;
  for (const auto& record : record_files(env_dir)) {
    std::ifstream in(record, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with(prefix)) continue;
      // Without a comma the length is huge and substr takes the rest of the line.
      std::string name = line.substr(prefix.size(), line.find(',') - prefix.size());
      if (!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..") names.insert(name);
    }
  }
  return {names.begin(), names.end()};
}

bool is_system_command(const std::string& name) {
  for (const auto folder : system_command_folders()) {
    const fs::path candidate = fs::path(folder) / name;
    struct stat st {};
    // stat follows links, and a folder of that name does not count.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return true;
  }
  return false;
}

std::vector<std::string> unlink_shadowing_commands(const fs::path& env_dir) {
  std::vector<std::string> removed;
  for (const auto& name : package_command_names(env_dir)) {
    if (!is_system_command(name)) continue;
    std::error_code ec;
    // False for an absent file as well as a failed removal, so only names really deleted are
    // reported.
    if (fs::remove(env_dir / "bin" / name, ec)) removed.push_back(name);
  }
  return removed;
}

bool package_commands_are_sound(const fs::path& env_dir) {
  for (const auto& name : package_command_names(env_dir)) {
    const fs::path script = env_dir / "bin" / name;
    // RECORD still lists commands that were unlinked, so an absent one is no failure.
    if (!path_present(script)) continue;
    if (is_system_command(name)) return false;
    if (auto interpreter = shebang_interpreter(script); interpreter && !path_present(*interpreter)) return false;
  }
  return true;
}

}  // namespace ostrel::runtime
