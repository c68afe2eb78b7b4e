#include "tools/exec/policy/exec_command_classes.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

#include "infra/text/utf8.hpp"
#include "tools/exec/policy/exec_command_tokens.hpp"
#include "infra/text/ascii.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;

bool any_token_is(const std::vector<std::string>& args, std::initializer_list<std::string_view> names) {
  return std::ranges::any_of(args, [&](const std::string& a) { return infra::is_one_of(infra::trim_whitespace(a), names); });
}

bool passes_low_risk_guard(const ExecInvocationFacts& f) {
  return !f.background && f.env_keys.empty() && !f.inline_code && !f.filesystem_mutation &&
         f.remote_targets.empty() && !f.sensitive_target && !f.program_in_writable_scope &&
         !f.program_in_working_folder;
}

// The long option's name before any "=" is one of `names`, or an
// abbreviation of one: the programs asked about take any unambiguous prefix.
bool has_long_option(const std::vector<std::string>& args, std::initializer_list<std::string_view> names) {
  return std::ranges::any_of(args, [&](const std::string& raw) {
    auto token = infra::trim_whitespace(raw);
    if (!token.starts_with("--")) return false;
    auto name = token.substr(0, token.find('='));
    if (name.size() <= 2) return false;
    return std::ranges::any_of(names, [&](std::string_view option) { return option.starts_with(name); });
  });
}

// A short-option cluster ("-xI", "-Ixz") holds one of `letters`.
bool has_short_option_letter(const std::vector<std::string>& args, std::string_view letters) {
  return std::ranges::any_of(args, [&](const std::string& raw) {
    auto token = infra::trim_whitespace(raw);
    if (token.size() < 2 || token[0] != '-' || token[1] == '-') return false;
    return token.substr(1).find_first_of(letters) != std::string_view::npos;
  });
}

// Options that make a listing or search start another program (a
// preprocessor, a decompressor, a script per archive member or volume).
bool runs_another_program(const ExecInvocationFacts& f) {
  if (f.program == "rg") return has_long_option(f.args, {"--pre", "--pre-glob", "--hostname-bin"});
  if (f.program == "tar") {
    return has_short_option_letter(f.args, "IF") ||
           has_long_option(f.args, {"--use-compress-program", "--to-command", "--checkpoint-action", "--info-script",
                                    "--new-volume-script", "--rsh-command", "--rmt-command"});
  }
  return false;
}

// Options that make a listing or search write a named file, read one the
// operand checks do not see, or follow links out of the scope.
bool uses_a_named_file(const ExecInvocationFacts& f) {
  if (f.program == "tar") return has_long_option(f.args, {"--index-file", "--volno-file"});
  if (f.program == "unzip")
    return std::ranges::any_of(f.args, [](const std::string& a) { return a.starts_with("-") && a.find('d') != std::string::npos; });
  if (f.program == "rg")
    return has_short_option_letter(f.args, "fL") || has_long_option(f.args, {"--file", "--debug", "--trace", "--follow"});
  if (f.program == "file") return has_short_option_letter(f.args, "f") || has_long_option(f.args, {"--files-from"});
  return false;
}

// unzip takes options only before the archive's name: a later "-l" is a
// member name, and the archive is extracted.
bool unzip_lists(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "-l") return true;
    if (!a.starts_with('-')) return false;
  }
  return false;
}

// Programs that only print their help or version for a lone help or version
// option, read no file of the working folder for it and run nothing from it;
// the ones marked also take the bare words "help" and "version" as such.
struct ProbeProgram {
  std::string_view name;
  bool takes_words;
};
constexpr std::array<ProbeProgram, 36> probe_programs{{
    {"git", true},      {"gh", true},      {"ls", false},      {"cat", false},    {"head", false},
    {"tail", false},    {"wc", false},     {"rg", false},      {"grep", false},   {"sed", false},
    {"find", false},    {"tar", false},    {"unzip", false},   {"zip", false},    {"zipinfo", false},
    {"7z", false},      {"file", false},   {"stat", false},    {"date", false},   {"uname", false},
    {"hostname", false}, {"whoami", false}, {"which", false},   {"curl", false},   {"wget", false},
    {"ssh", false},     {"rsync", false},  {"jq", false},      {"gcc", false},    {"g++", false},
    {"cc", false},      {"clang", false},  {"clang++", false}, {"rustc", false},  {"ffmpeg", false},
    {"diff", false},
}};

// Setting the clock, or reading dates from a file (each line it cannot parse
// is printed back, so any file could be read through it).
bool date_sets_the_clock_or_reads_a_file(const std::vector<std::string>& args) {
  if (has_long_option(args, {"--set", "--file"}) || has_short_option_letter(args, "sf")) return true;
  // A bare [MMDDhhmm[[CC]YY][.ss]] operand sets the clock.
  return std::ranges::any_of(args, [](const std::string& raw) {
    auto token = infra::trim_whitespace(raw);
    return !token.empty() && token.find_first_not_of("0123456789.") == std::string_view::npos;
  });
}

bool hostname_only_displays(const std::vector<std::string>& args) {
  return std::ranges::all_of(args, [](const std::string& raw) {
    return infra::is_one_of(infra::trim_whitespace(raw),
                     {"-s", "--short", "-f", "--fqdn", "--long", "-d", "--domain", "-i", "--ip-address", "-I",
                      "--all-ip-addresses", "-a", "--alias", "-A", "--all-fqdns", "-y", "--yp", "--nis"});
  });
}

// A help or version request counts only as the only argument of a program
// of the list above, and only when the working folder holds no file of that
// name (which an interpreter or build tool would read or run instead).
bool is_lone_help_or_version(const ExecInvocationFacts& f) {
  if (f.args.size() != 1 || !args_request_help_or_version(f.args)) return false;
  auto known = std::ranges::find(probe_programs, std::string_view(f.program), &ProbeProgram::name);
  if (known == probe_programs.end()) return false;
  if (!f.args.front().starts_with('-') && !known->takes_words) return false;
  std::error_code ec;
  return !fs::exists(fs::symlink_status(fs::path(f.cwd_path) / f.args.front(), ec));
}

}  // namespace

bool read_only_targets_stay_within_scope(const ExecInvocationFacts& f) {
  const fs::path root(f.cwd_root);
  if (f.local_targets.empty()) return exec_path_within_root(fs::path(f.cwd_path), root);
  for (const auto& raw : f.local_targets) {
    auto target = infra::trim_whitespace(raw);
    if (target.empty()) continue;
    fs::path candidate(std::string{target});
    if (!candidate.is_absolute()) candidate = fs::path(f.cwd_path) / candidate;
    if (!exec_path_within_root(candidate, root)) return false;
  }
  return true;
}

bool is_safe_read_only_command(const ExecInvocationFacts& f) {
  if (!passes_low_risk_guard(f)) return false;
  if (!infra::is_one_of(f.program, {"ls", "wc", "rg", "pwd", "cat", "head", "tail", "file", "stat"})) return false;
  if (runs_another_program(f) || uses_a_named_file(f)) return false;
  if (!read_only_targets_stay_within_scope(f)) return false;
  if (f.program == "pwd") return true;
  if (f.program == "ls") return !any_token_is(f.args, {"-R", "-L", "--recursive", "--dereference"});
  if (f.program == "rg")
    return !any_token_is(f.args, {"-uu", "-uuu", "--file", "--files", "--hidden", "--follow", "--files-from"});
  if (f.program == "tail" && any_token_is(f.args, {"-f", "--follow"})) return false;
  return !f.local_targets.empty();
}

bool is_system_metadata_command(const ExecInvocationFacts& f) {
  if (!passes_low_risk_guard(f)) return false;
  if (f.program == "date") return !date_sets_the_clock_or_reads_a_file(f.args);
  if (f.program == "hostname") return hostname_only_displays(f.args);
  if (f.program == "whoami") return true;
  if (f.program == "uname") return std::ranges::all_of(f.args, [](const std::string& a) {
      return infra::is_one_of(infra::trim_whitespace(a), {"-a", "-s", "-r", "-m"});
    });
  return false;
}

bool is_tool_probe_command(const ExecInvocationFacts& f) {
  if (!passes_low_risk_guard(f)) return false;
  if (f.program == "command")
    return f.args.size() >= 2 && infra::trim_whitespace(f.args[0]) == "-v" && !infra::trim_whitespace(f.args[1]).empty();
  if (f.program == "which") return !collect_positional_args(f.args, {}).empty();
  return is_lone_help_or_version(f);
}

bool is_archive_listing_command(const ExecInvocationFacts& f) {
  if (!passes_low_risk_guard(f) || f.local_targets.empty() || runs_another_program(f) || uses_a_named_file(f))
    return false;
  if (!read_only_targets_stay_within_scope(f)) return false;
  if (f.program == "7z") return !f.args.empty() && infra::trim_whitespace(f.args[0]) == "l";
  if (f.program == "tar") {
    // An archive name with ":" is opened on a remote host through rsh.
    if (f.local_targets.front().find(':') != std::string::npos && !has_long_option(f.args, {"--force-local"}))
      return false;
    return any_token_is(f.args, {"-t", "-tf", "-ft", "--list"}) &&
           !any_token_is(f.args, {"-x", "-xf", "-fx", "--extract"});
  }
  if (f.program == "unzip") return unzip_lists(f.args);
  return f.program == "zipinfo";
}

bool is_sensitive_read_command(std::string_view program, const std::vector<std::string>& args) {
  if (infra::is_one_of(program, {"op", "env", "pass", "lsof", "strace", "dtruss", "printenv", "security"})) return true;
  auto arg = [&](std::size_t i) { return i < args.size() ? infra::trim_whitespace(args[i]) : std::string_view{}; };
  if (program == "gh") return args.size() >= 2 && arg(0) == "auth" && arg(1) == "token";
  if (program == "aws") return args.size() >= 3 && arg(0) == "configure" && arg(1) == "get" && !arg(2).empty();
  if (program == "gcloud") return args.size() >= 2 && arg(0) == "auth" && arg(1) == "print-access-token";
  if (program == "ps")
    return std::ranges::any_of(args, [](const std::string& a) { return a.find("eww") != std::string::npos; });
  return false;
}

}  // namespace ostrel::tools
