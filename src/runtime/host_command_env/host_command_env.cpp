/*
 * Builds the command search path for this process and looks commands up in it. The capture
 * collects folders from the environment, fixed lists and the login helper's output, merges them
 * without repeats, and joins them into one PATH string. That result sits in a function-local
 * static, and both the lookup and the environment for child commands take their PATH from it. The
 * helper program can be replaced under a mutex, which has an effect only on captures that start
 * afterwards.
 */
#include "runtime/host_command_env/host_command_env.hpp"

#include <sys/stat.h>

#include <chrono>
#include <mutex>

#include "infra/config/environment.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/process/child_environment.hpp"
#include "infra/process/process.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view default_path_helper = "/usr/libexec/path_helper";
// The helper is given this long, then killed; it then contributes nothing.
constexpr std::chrono::milliseconds path_helper_limit{2000};

constexpr std::string_view package_manager_folders[] = {"/opt/homebrew/bin", "/opt/homebrew/sbin", "/usr/local/bin",
                                                         "/usr/local/sbin",   "/opt/local/bin",     "/opt/local/sbin"};
constexpr std::string_view system_folders[] = {"/usr/bin", "/bin", "/usr/sbin", "/sbin"};

// A function-local static is built on first use, so the lock also works when called while other
// files' globals are still being initialised.
std::mutex& helper_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Hands out a bare reference, so callers must hold helper_mutex() for as long as they use it. An
// empty value means the default helper.
std::optional<fs::path>& helper_override() {
  static std::optional<fs::path> program;
  return program;
}

// Returns a copy, so the lock is released before the helper is started and is not held while it
// runs.
fs::path path_helper_program() {
  std::lock_guard lock(helper_mutex());
  return helper_override().value_or(fs::path(default_path_helper));
}

std::optional<fs::path> home_folder() {
  if (auto home = infra::environment_value("HOME")) return fs::path(*home);
  if (auto profile = infra::environment_value("USERPROFILE")) return fs::path(*profile);
  return std::nullopt;
}

// stat follows links, so a link to an executable file counts. The mask 0111 accepts an execute bit
// for owner, group or others: mode 0644 fails, 0744 passes. It does not tell whether this process
// itself may run the file.
bool is_executable_regular_file(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0;
}

// Runs the helper and takes the folders out of the shell text it prints. A failed start, a
// timeout, a non-zero exit or unexpected output gives an empty list, so the capture goes on
// without login folders.
std::vector<fs::path> login_entries() {
  // Where there is no helper (every system but macOS) no child is started to find that out.
  const fs::path program = path_helper_program();
  if (!is_executable_regular_file(program)) return {};
  infra::ProcessSpec helper{.program = program.string(),
                            .arguments = {"-s"},
                            .environment = infra::child_process_environment(),
                            .timeout = infra::slow_constant(path_helper_limit),
                            .max_output_bytes = 1 << 16};
  auto ran = infra::run_process(helper);
  if (!ran || ran->timed_out || ran->status.exit_code != 0) return {};
  const std::string output = infra::utf8_sanitize(ran->stdout_text);
  const std::string_view text = infra::trim_whitespace(output);
  // The output PATH="/usr/bin:/bin"; export PATH; yields /usr/bin:/bin: adding 6 skips PATH=" and
  // the text ends before the next quote.
  const auto start = text.find("PATH=\"");
  if (start == std::string_view::npos) return {};
  const std::string_view rest = text.substr(start + 6);
  const auto end = rest.find('"');
  if (end == std::string_view::npos) return {};
  return normalize_path_entries(std::string(rest.substr(0, end)));
}

// True when the process PATH holds nothing beyond the four system folders, in whatever order. An
// empty list is not minimal, but then the merge order makes no difference.
bool is_minimal_path(const std::vector<fs::path>& entries) {
  if (entries.empty()) return false;
  for (const auto& entry : entries) {
    const std::string& text = entry.native();
    if (!infra::is_valid_utf8(text)) return false;
    if (text != "/bin" && text != "/sbin" && text != "/usr/bin" && text != "/usr/sbin") return false;
  }
  return true;
}

}  // namespace

std::span<const std::string_view> system_command_folders() { return system_folders; }

// An absent value and an empty string both give an empty list. "/a::/b:/a" gives /a, /b.
std::vector<fs::path> normalize_path_entries(const std::optional<std::string>& path) {
  std::vector<fs::path> entries;
  if (!path) return entries;
  std::set<std::string> seen;
  std::string_view rest = *path;
  for (;;) {
    const auto colon = rest.find(':');
    // At the last entry colon is npos, and substr then takes all that is left, so the loop must
    // add the entry before it tests for the end.
    push_unique_path_entry(entries, seen, fs::path(std::string(rest.substr(0, colon))));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return entries;
}

std::vector<fs::path> merge_path_entries(const std::vector<fs::path>& first, const std::vector<fs::path>& second) {
  std::vector<fs::path> merged;
  std::set<std::string> seen;
  for (const auto* list : {&first, &second})
    for (const auto& entry : *list) push_unique_path_entry(merged, seen, entry);
  return merged;
}

// `seen` has to hold the texts of what is already in `entries`; callers start both empty and pass
// the same pair for the whole list.
void push_unique_path_entry(std::vector<fs::path>& entries, std::set<std::string>& seen, const fs::path& entry) {
  if (entry.empty()) return;
  if (seen.insert(infra::path_text(entry)).second) entries.push_back(entry);
}

void push_env_path_with_suffix(std::vector<fs::path>& entries, std::string_view variable, std::string_view suffix) {
  auto value = infra::environment_value(variable);
  if (!value) return;
  std::string_view rest = *value;
  for (;;) {
    const auto colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    // Joining an empty suffix would append a slash, turning /a into /a/, which would no longer
    // match a plain /a when repeats are dropped. Repeats are kept here and removed by the later
    // merge.
    if (!entry.empty()) entries.push_back(suffix.empty() ? fs::path(entry) : fs::path(entry) / suffix);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
}

// Order decides which program wins when several folders hold the same name: tool folders, then
// package managers, login folders and system folders. The process's own entries go before or after
// all of these.
HostCommandEnv HostCommandEnv::capture() {
  const std::optional<std::string> process_path = infra::environment_value("PATH");
  const std::vector<fs::path> process_entries = normalize_path_entries(process_path);

  std::vector<fs::path> tools;
  push_env_path_with_suffix(tools, "XDG_BIN_HOME", "");
  if (auto home = home_folder()) {
    for (const auto& folder : {fs::path(".local") / "bin", fs::path("bin"), fs::path(".cargo") / "bin",
                               fs::path("go") / "bin", fs::path(".bun") / "bin", fs::path(".deno") / "bin",
                               fs::path(".pyenv") / "shims"})
      tools.push_back(*home / folder);
  }
  push_env_path_with_suffix(tools, "CARGO_HOME", "bin");
  push_env_path_with_suffix(tools, "GOPATH", "bin");
  push_env_path_with_suffix(tools, "PNPM_HOME", "");
  push_env_path_with_suffix(tools, "BUN_INSTALL", "bin");
  push_env_path_with_suffix(tools, "DENO_INSTALL", "bin");
  push_env_path_with_suffix(tools, "NPM_CONFIG_PREFIX", "bin");
  push_env_path_with_suffix(tools, "PYENV_ROOT", "shims");
  // Merging with an empty list only drops repeats. The first place is kept, so a CARGO_HOME equal
  // to ~/.cargo adds nothing new.
  tools = merge_path_entries(tools, {});

  std::vector<fs::path> extra;
  for (auto folder : package_manager_folders) extra.emplace_back(folder);
  for (auto& entry : login_entries()) extra.push_back(std::move(entry));
  for (auto folder : system_folders) extra.emplace_back(folder);
  const std::vector<fs::path> known = merge_path_entries(tools, extra);

  HostCommandEnv env;
  // With PATH=/usr/bin:/bin the known folders go first, so a tool in /opt/homebrew/bin is found
  // before its namesake in /usr/bin. A PATH with other folders keeps its own order in front, and
  // the known ones only fill gaps.
  env.path_entries = is_minimal_path(process_entries) ? merge_path_entries(known, process_entries)
                                                      : merge_path_entries(process_entries, known);
  std::string joined;
  bool joinable = true;
  for (const auto& entry : env.path_entries) {
    const std::string text = infra::path_text(entry);
    // A folder with a colon in its name, possible through HOME, would be read back as two entries.
    // PATH then falls back to the process's own value, while path_entries keeps the merged list.
    if (text.find(':') != std::string::npos) joinable = false;
    if (!joined.empty()) joined += ':';
    joined += text;
  }
  env.env_vars["PATH"] = joinable ? joined : infra::utf8_sanitize(process_path.value_or(""));
  return env;
}

// Searches the PATH string, not path_entries, so the lookup sees the same value that child
// commands receive.
std::optional<fs::path> HostCommandEnv::resolve_command(std::string_view command) const {
  auto path = env_vars.find("PATH");
  return resolve_command_for_env(command, path == env_vars.end() ? std::nullopt : std::optional(path->second),
                                 std::nullopt);
}

const HostCommandEnv& initialize_host_command_env() {
  static const HostCommandEnv env = HostCommandEnv::capture();
  return env;
}

const HostCommandEnv& HOST_COMMAND_ENV() { return initialize_host_command_env(); }

std::optional<fs::path> resolve_command_for_env(std::string_view command, const std::optional<std::string>& path,
                                                const std::optional<fs::path>& working_dir) {
  const std::string text(infra::trim_whitespace(command));
  if (text.empty()) return std::nullopt;
  // A lone "~" does not match and is treated as a bare name. Without a home folder the text goes
  // on to the checks below unexpanded.
  if (text.size() > 1 && text[0] == '~' && (text[1] == '/' || text[1] == '\\'))
    if (auto home = home_folder()) return *home / text.substr(2);
  const fs::path as_path(text);
  // Returned without checking that the file exists; only bare names are tested on disk.
  if (as_path.is_absolute() || text.find('/') != std::string::npos) return as_path;
  const auto folders = normalize_path_entries(path);
  if (folders.empty()) return std::nullopt;

  // Asking for the current folder with an error code avoids an exception when it has been removed.
  // An absolute working folder still serves as base then; otherwise `base` stays empty and
  // relative search folders are tried as they stand.
  std::optional<fs::path> base;
  std::error_code ec;
  const fs::path current = fs::current_path(ec);
  if (working_dir && working_dir->is_absolute()) {
    base = *working_dir;
  } else if (!ec) {
    base = working_dir ? current / *working_dir : current;
  }
  for (const auto& folder : folders) {
    const fs::path searched = folder.is_relative() && base ? *base / folder : folder;
    const fs::path candidate = searched / text;
    if (is_executable_regular_file(candidate)) return candidate;
  }
  return std::nullopt;
}

void set_path_helper_program_for_tests(std::optional<fs::path> program) {
  std::lock_guard lock(helper_mutex());
  helper_override() = std::move(program);
}

// The captured PATH is written over the one from the child environment, and other variables stay
// as they were. The first call also triggers the capture if nothing has done so yet.
const std::map<std::string, std::string>& host_command_environment() {
  static const std::map<std::string, std::string> environment = [] {
    auto captured = infra::child_process_environment();
    for (const auto& [name, value] : HOST_COMMAND_ENV().env_vars) captured[name] = value;
    return captured;
  }();
  return environment;
}

}  // namespace ostrel::runtime
