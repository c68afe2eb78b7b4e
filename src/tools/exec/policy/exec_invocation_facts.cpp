/*
 * Turns one run request into a flat record of facts. build_exec_invocation_facts settles the
 * folders, the program's name and the trimmed arguments first, because judge_program derives the
 * targets and most risk flags from that name and those arguments; flags that hang on the arguments
 * or the program's location alone come last. exec_invocation_facts_for_target repeats only the
 * judge_program step under the name a link leads to. The file system is asked for metadata only,
 * and a lookup that fails leaves a name unset or a flag false.
 */
#include "tools/exec/policy/exec_invocation_facts.hpp"

#include <algorithm>
#include <array>

#include "infra/files/path_status.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/path_handles.hpp"
#include "tools/exec/policy/exec_command_tokens.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string_view>;

bool any_arg_is(const std::vector<std::string>& args, std::initializer_list<std::string_view> names) {
  return std::ranges::any_of(args, [&](const std::string& a) { return infra::is_one_of(a, names); });
}

std::vector<std::string> trimmed_sorted_unique(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) {
    auto t = infra::trim_whitespace(v);
    if (!t.empty()) out.emplace_back(t);
  }
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Flags whose next token is a value and not a host. Without "-L" here, "-L 8080:db:80" would leave
// "8080:db:80" as an operand, and its colons would make it look like a remote target.
const Words& ssh_value_flags() {
  static const Words flags{"-L", "-R", "-D", "-o", "-p", "-P", "-i", "-F", "-J", "-b", "-l", "-S", "-W"};
  return flags;
}

std::vector<std::string> first_n(std::vector<std::string> values, std::size_t n) {
  if (values.size() > n) values.resize(n);
  return values;
}

// Picks the operands by what each program does with its words. A program without a branch gives an
// empty list, which says nothing about whether it touches files.
std::vector<std::string> local_targets_for(std::string_view program, const std::vector<std::string>& args) {
  static const Words no_flags;
  static const Words head_tail_flags{"-n", "--lines", "-c", "--bytes"};
  static const Words tar_flags{"-f", "--file"};
  static const Words rg_flags{"-e",      "-f",         "-g",      "--glob", "--type", "-t",
                              "-T",      "--pre-glob", "--iglob", "--file", "--files-from"};
  if (infra::is_one_of(program, {"ls", "rm", "mv", "cp", "ln", "cat", "file", "stat", "chmod", "chown", "install",
                          "chflags", "zipinfo", "truncate"}))
    return collect_positional_args(args, no_flags);
  if (infra::is_one_of(program, {"head", "tail"})) return collect_positional_args(args, head_tail_flags);
  if (program == "find") return collect_find_roots(args);
  if (program == "tar") {
    // The archive named through -f/--file is read like an operand.
    auto targets = first_n(collect_positional_args(args, tar_flags), 1);
    // In "-tf a.tar" the cluster is no value flag, so "a.tar" already counts as the first operand
    // and is added here again; in "-f a.tar" only this line finds it. The list may hold
    // duplicates.
    for (auto& value : short_or_long_option_values(args, 'f', "--file")) targets.push_back(std::move(value));
    return targets;
  }
  if (program == "wc") {
    auto targets = collect_positional_args(args, no_flags);
    for (auto& value : short_or_long_option_values(args, '\0', "--files0-from")) targets.push_back(std::move(value));
    return targets;
  }
  if (program == "unzip") return first_n(collect_positional_args(args, no_flags), 1);
  if (program == "7z") {
    auto positional = collect_positional_args(args, no_flags);
    if (positional.size() < 2) return {};
    return {positional[1]};
  }
  if (program == "rg") {
    auto positional = collect_positional_args(args, rg_flags);
    // "-e", "-f" alone or in a cluster ("-ie", "-iePAT"), "--regexp", "--file":
    // the pattern is not the first operand, so every operand is a target.
    bool pattern_in_flag = std::ranges::any_of(args, [](const std::string& a) {
      if (a.starts_with("--")) return a.starts_with("--regexp") || a.starts_with("--file");
      // Any 'e' or 'f' in a short token counts, even in "-tperl". That keeps the first operand in
      // the list, so a loose match adds a target and loses none.
      return a.starts_with('-') && a.find_first_of("ef") != std::string::npos;
    });
    if (!pattern_in_flag && !positional.empty()) positional.erase(positional.begin());
    return positional;
  }
  return {};
}

std::vector<std::string> remote_targets_for(std::string_view program, const std::vector<std::string>& args) {
  static const Words no_flags;
  auto keep_remote = [](std::vector<std::string> values) {
    std::erase_if(values, [](const std::string& v) { return !looks_like_remote_spec(v); });
    return values;
  };
  if (infra::is_one_of(program, {"nc", "ncat", "netcat", "socat"}))
    return first_n(collect_positional_args(args, no_flags), 2);
  if (infra::is_one_of(program, {"ssh", "scp", "sftp", "mosh"}))
    return keep_remote(collect_positional_args(args, ssh_value_flags()));
  if (program == "rsync") return keep_remote(collect_positional_args(args, no_flags));
  if (infra::is_one_of(program, {"curl", "wget"})) {
    std::vector<std::string> urls;
    // All arguments are read, not just operands, so the value after "--url" is found too.
    // looks_like_url does not trim, so this counts on the trimmed facts.args.
    for (const auto& a : args)
      if (looks_like_url(a)) urls.push_back(a);
    return urls;
  }
  return {};
}

bool has_inline_code(std::string_view program, const std::vector<std::string>& args) {
  if (infra::is_one_of(program, {"sh", "zsh", "bash", "dash", "fish"}))
    return any_arg_is(args, {"-c", "-lc", "-ic", "--login", "--command", "--interactive"});
  if (infra::is_one_of(program, {"node", "perl", "ruby", "python", "python3", "osascript"}))
    return any_arg_is(args, {"-c", "-e"});
  if (infra::is_one_of(program, {"pwsh", "powershell"})) return any_arg_is(args, {"-c", "-Command", "-command"});
  if (program == "xargs" && args.size() >= 2) {
    // The shell and "-c" must stand side by side: "-n 1 sh -c cmd" matches at i = 2.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
      if (infra::is_one_of(args[i], {"sh", "bash", "zsh", "dash"}) && args[i + 1] == "-c") return true;
  }
  return false;
}

bool mutates_files(std::string_view program, const std::vector<std::string>& args) {
  if (infra::is_one_of(program, {"rm", "mv", "cp", "dd", "ln", "tee", "chmod", "chown", "install", "chflags", "truncate"}))
    return true;
  // A backup suffix may be attached, as in "-i.bak", hence the prefix test.
  if (program == "sed")
    return std::ranges::any_of(args, [](const std::string& a) { return a.starts_with("-i"); });
  if (program == "find") return any_arg_is(args, {"-exec", "-execdir", "-ok", "-okdir", "-delete"});
  return false;
}

// The names and suffixes are in lower case and compared exactly, so the caller has to lower-case
// the component first.
bool is_sensitive_component(const std::string& component) {
  static constexpr std::array<std::string_view, 16> names{
      ".ssh",    ".aws",     ".env",     ".kube",       ".gnupg",      ".npmrc",          ".netrc",
      "id_rsa",  "id_dsa",   ".docker",  ".pypirc",     "id_ecdsa",    "id_ed25519",      "known_hosts",
      "authorized_keys", ".git-credentials"};
  if (std::ranges::find(names, component) != names.end()) return true;
  if (component.size() >= 5 && component.starts_with(".env.")) return true;
  if (component.size() >= 4)
    for (std::string_view suffix : {".pem", ".key", ".p12", ".pfx"})
      if (component.ends_with(suffix)) return true;
  return false;
}

bool targets_are_sensitive(const std::vector<std::string>& targets) {
  for (const auto& raw : targets) {
    auto target = infra::trim_whitespace(raw);
    if (target.empty()) continue;
    // Each part of the path is tested, so "home/u/.ssh/config" counts through its folder ".ssh".
    for (const auto& part : fs::path(std::string(target))) {
      if (is_sensitive_component(infra::ascii_lowercase(infra::utf8_sanitize(part.string())))) return true;
    }
  }
  return false;
}

bool has_credential_args(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    // The markers may stand anywhere in an argument, as in a header given to "-H", and keep their
    // ":" or "=", so the bare word "token" does not count.
    auto lower = infra::ascii_lowercase(a);
    for (std::string_view marker : {"authorization:", "cookie:", "token=", "secret=", "password="})
      if (lower.find(marker) != std::string::npos) return true;
    if (infra::is_one_of(lower, {"-u", "--user", "--password"})) return true;
  }
  return false;
}

bool program_within_roots(const std::optional<fs::path>& program, const std::vector<std::string>& roots) {
  if (!program) return false;
  // Both sides are made canonical, so that a link or ".." in either spelling does not decide the
  // result. Whatever cannot be resolved counts as outside.
  auto canonical_program = runtime::canonicalize_existing_ancestor(*program);
  if (!canonical_program) return false;
  for (const auto& root : roots) {
    if (root.empty()) continue;
    auto canonical_root = runtime::canonicalize_existing_ancestor(root);
    if (canonical_root && infra::path_starts_with(*canonical_program, *canonical_root)) return true;
  }
  return false;
}

// A relative program path names a file of the working folder, not of the
// core's own current folder.
std::optional<fs::path> program_from_working_folder(const std::optional<fs::path>& program, const std::string& cwd) {
  // "bin/tool" in "/work" becomes "/work/bin/tool". A bare name has no folder part and stays as
  // given.
  if (!program || !program->has_parent_path() || program->is_absolute() || cwd.empty()) return program;
  return fs::path(cwd) / *program;
}

// The name of what a link runs when it differs from the name the command used,
// except a packaged alternative that adds a suffix to the name it is installed
// under ("which" -> "which.debianutils") and lies outside the session's folders.
std::optional<std::string> program_name_by_target(const fs::path& program, std::string_view invoked,
                                                  const std::vector<std::string>& session_roots) {
  std::error_code ec;
  auto target = infra::canonical_path(program, ec);
  if (ec) return std::nullopt;
  auto target_name = normalized_exec_command_name(infra::utf8_sanitize(target.string()));
  if (target_name == invoked) return std::nullopt;
  // The added "." keeps "whichever" from passing as "which" with a suffix.
  if (target_name.starts_with(std::string(invoked) + ".") && !program_within_roots(target, session_roots))
    return std::nullopt;
  return target_name;
}

// The facts that follow from the program's name.
void judge_program(ExecInvocationFacts& facts) {
  // Each field set here is overwritten in full, so this can run again on a copy under another
  // name.
  facts.local_targets = local_targets_for(facts.program, facts.args);
  facts.remote_targets = remote_targets_for(facts.program, facts.args);
  facts.inline_code = has_inline_code(facts.program, facts.args);
  facts.filesystem_mutation = mutates_files(facts.program, facts.args);
  // Reads the local_targets filled above, so it must stay after them.
  facts.sensitive_target = targets_are_sensitive(facts.local_targets);
}

}  // namespace

bool exec_path_within_root(const fs::path& path, const fs::path& root) {
  // A file yet to be created is placed by the folder it would go in. If either side cannot be
  // resolved, the answer is false.
  auto canonical_root = runtime::canonicalize_existing_ancestor(root);
  auto canonical_path = runtime::canonicalize_existing_ancestor(path);
  return canonical_root && canonical_path && infra::path_starts_with(*canonical_path, *canonical_root);
}

ExecInvocationFacts exec_invocation_facts_for_target(const ExecInvocationFacts& facts) {
  ExecInvocationFacts target = facts;
  if (!facts.target_program) return target;
  target.program = *facts.target_program;
  // The copy has no further target, so a second call returns it unchanged. Flags that do not hang
  // on the name are carried over.
  target.target_program.reset();
  judge_program(target);
  return target;
}

ExecInvocationFacts build_exec_invocation_facts(const ExecRunApprovalInput& input) {
  ExecInvocationFacts facts;
  facts.cwd_path = std::string(infra::trim_whitespace(input.cwd_path));
  facts.cwd_root = std::string(infra::trim_whitespace(input.cwd_root));
  facts.writable_roots = trimmed_sorted_unique(input.writable_roots);
  // A separate list: the working root matters for packaged alternatives, but must not widen
  // writable_roots, which program_in_writable_scope is judged by.
  auto session_roots = facts.writable_roots;
  session_roots.push_back(facts.cwd_root);
  const auto program = program_from_working_folder(input.resolved_program, facts.cwd_path);
  if (program) facts.resolved_program = infra::utf8_sanitize(program->string());
  facts.program = program ? normalized_exec_command_name(infra::utf8_sanitize(program->string()))
                          : normalized_exec_command_name(input.command);
  if (program) facts.target_program = program_name_by_target(*program, facts.program, session_roots);
  // Blank arguments stay as empty strings, so the count and the neighbours that has_inline_code
  // compares are kept.
  for (const auto& a : input.args) facts.args.emplace_back(infra::trim_whitespace(a));
  facts.env_keys = trimmed_sorted_unique(input.env.keys);
  facts.env_fingerprints = input.env.fingerprints;
  facts.background = input.background;
  judge_program(facts);
  facts.credential_args = has_credential_args(facts.args);
  facts.program_in_writable_scope = program_within_roots(program, facts.writable_roots);
  std::error_code ec;
  // program_within_roots falls back to the nearest existing ancestor, so a missing file could pass
  // it; the exists test rules that out. symlink_status does not follow the link, so a dangling one
  // still counts as present.
  facts.program_in_working_folder = program && fs::exists(fs::symlink_status(*program, ec)) &&
                                    program_within_roots(program, {facts.cwd_root});
  return facts;
}

}  // namespace ostrel::tools
