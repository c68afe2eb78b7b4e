/*
 * Decides from the command and its arguments alone whether a program is handed code as text.
 * stdio_command_runs_inline_code first steps through wrappers and busybox to the program behind
 * them, moving an index past the arguments it uses up. It passes that index to shell_takes_code or
 * interpreter_takes_code, which scan the options that remain and stop at the first argument that
 * looks like a script file.
 */
#include "mcp/mcp_install/mcp_inline_code.hpp"

#include <algorithm>
#include <filesystem>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::mcp {
namespace {

// The program's own name, lower case, without folder, ".exe" or a version
// suffix ("python3.12" -> "python", "bash5" -> "bash").
std::string program_name(std::string_view command) {
  std::string name = infra::ascii_lowercase(
      std::filesystem::path(std::string(infra::trim_whitespace(command))).filename().string());
  // The extension has to go before the digits: "/usr/bin/Python3.exe" becomes "python3.exe",
  // "python3" and then "python". The other way round, the final "e" would stop the digit loop at
  // once.
  if (name.ends_with(".exe")) name.resize(name.size() - 4);
  while (!name.empty() && (infra::is_ascii_digit(name.back()) || name.back() == '.')) name.pop_back();
  return name;
}

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return infra::is_one_of(name, names);
}

bool is_shell(std::string_view name) {
  return one_of(name, {"sh", "bash", "dash", "zsh", "ksh", "mksh", "ash", "fish", "csh", "tcsh", "rbash", "busybox"});
}

// Programs that run the next program they are given.
bool is_wrapper(std::string_view name) {
  return one_of(name, {"env", "nice", "nohup", "timeout", "setsid", "stdbuf", "ionice", "chrt", "taskset", "xargs",
                       "exec", "command", "time", "sudo", "doas"});
}

bool shell_takes_code(const std::vector<std::string>& args, std::size_t from) {
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string lowered = infra::ascii_lowercase(infra::trim_whitespace(args[i]));
    if (lowered == "--command" || lowered == "--eval") return true;
    // Long options are passed over before the cluster test, since "--norc" holds a "c" but carries
    // no code.
    if (lowered.starts_with("--")) continue;
    // "-c", or a cluster that holds it ("-lc", "-ec"); "+o" style options pass.
    if (lowered.starts_with('-') && lowered.size() > 1) {
      if (lowered.find('c') != std::string::npos) return true;
      continue;
    }
    if (lowered.starts_with('+')) continue;
    return false;  // a script file: not inline code
  }
  return false;
}

// Each interpreter's own test runs before the stop at an argument without a dash; "deno eval" and
// "cmd /c" depend on that order. For "python3 -u app.py -c", "-u" passes, "app.py" ends the scan
// and the answer is false.
bool interpreter_takes_code(std::string_view name, const std::vector<std::string>& args, std::size_t from) {
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string lowered = infra::ascii_lowercase(infra::trim_whitespace(args[i]));
    if (name == "python" || name == "pypy" || name == "py") {
      if (lowered.starts_with('-') && !lowered.starts_with("--") && lowered.find('c') != std::string::npos) return true;
    } else if (one_of(name, {"node", "nodejs", "bun"})) {
      if (one_of(lowered, {"-e", "--eval", "-p", "--print", "-pe"}) || lowered.starts_with("--eval=") ||
          lowered.starts_with("--print="))
        return true;
    } else if (name == "deno") {
      if (lowered == "eval") return true;
    } else if (one_of(name, {"perl", "ruby", "lua", "luajit", "rscript", "julia", "osascript"})) {
      if (lowered.starts_with('-') && !lowered.starts_with("--") && lowered.find('e') != std::string::npos)
        return true;
      if (lowered == "--eval" || lowered == "--expr") return true;
    } else if (name == "php") {
      if (lowered == "-r" || lowered == "--run") return true;
    } else if (one_of(name, {"pwsh", "powershell"})) {
      if (one_of(lowered, {"-c", "-command", "-encodedcommand", "-ec", "-e", "-enc", "/c", "/command"})) return true;
    } else if (one_of(name, {"cmd"})) {
      if (one_of(lowered, {"/c", "/k", "-c"})) return true;
    } else {
      return false;
    }
    if (!lowered.starts_with('-')) return false;  // the script file: what follows is its own
  }
  return false;
}

}  // namespace

bool stdio_command_runs_inline_code(std::string_view command, const std::vector<std::string>& args) {
  std::string name = program_name(command);
  std::size_t from = 0;
  // Look through wrappers to the program they run (their own options and
  // "NAME=value" assignments skipped).
  for (int depth = 0; is_wrapper(name) && depth < 8; ++depth) {
    // For "env FOO=1 nice -n 10 bash -c ls", the first round skips "FOO=1" and takes "nice", the
    // second skips "-n" and "10" and takes "bash", and the shell scan then starts at "-c". The
    // test for an empty argument is needed because all_of is true for an empty range.
    while (from < args.size()) {
      const std::string_view arg = infra::trim_whitespace(args[from]);
      if (arg.starts_with('-') || arg.find('=') != std::string_view::npos ||
          (!arg.empty() && std::ranges::all_of(arg, [](char c) { return infra::is_ascii_digit(c) || c == '.'; })))
        ++from;
      else
        break;
    }
    if (from >= args.size()) return false;
    name = program_name(args[from++]);
  }
  // busybox gets its applet as the first argument, so "busybox sh -c" is judged as "sh". With no
  // argument left the name stays "busybox", and the shell scan finds nothing.
  if (name == "busybox" && from < args.size()) name = program_name(args[from++]);
  if (is_shell(name)) return shell_takes_code(args, from);
  return interpreter_takes_code(name, args, from);
}

}  // namespace ostrel::mcp
