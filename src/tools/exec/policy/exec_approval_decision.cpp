/*
 * Sorts a run into one operation class by the first test that matches, then derives the rest of
 * the decision from that class: texts, risk level, automatic approval and approval key. The facts
 * are built first, and every later step reads them. When the facts name a link's target, both
 * names are classified before the options are checked, because that check must see the final
 * class. The tables are constant, so nothing carries over from one run to the next.
 */
#include "tools/exec/policy/exec_approval_decision.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <tuple>

#include "infra/text/ascii.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "tools/exec/policy/exec_command_classes.hpp"
#include "tools/exec/policy/exec_command_tokens.hpp"
#include "tools/exec/policy/exec_option_allowlist.hpp"
#include "tools/exec/policy/exec_short_digest.hpp"

namespace ostrel::tools {
namespace {

struct ClassText {
  std::string_view name;
  std::string_view reason;
  std::string_view safer;  // empty: none
};

// Indexed by the numeric value of ExecOperationClass, so the rows must keep the enum's order:
// safe_read_only is row 0, privilege_system row 11. The array size stops a surplus row, but a
// swapped or missing one still compiles and gives a class the wrong name and texts.
constexpr std::array<ClassText, 12> class_texts{{
    {"safe_read_only", "Read-only local inspection in the current workspace.",
     "Prefer files for direct file and directory inspection when available."},
    {"system_metadata", "Low-risk local system metadata lookup.", ""},
    {"tool_probe", "Low-risk local tool availability or version probe.", ""},
    {"archive_listing", "Read-only archive listing without extracting files.", ""},
    {"local_repeatable_process", "Local foreground command outside the automatic low-risk allowlist.", ""},
    {"network_remote", "Command can access remote hosts or network resources.",
     "Prefer web_fetch for URL retrieval when possible."},
    {"filesystem_mutation", "Command can modify, overwrite, or delete local files.", ""},
    {"shell_trampoline", "Command executes embedded shell or interpreter code.",
     "Prefer structured exec args or python.run for scripts."},
    {"sensitive_read", "Command may read credentials, secrets, or sensitive local metadata.", ""},
    {"supply_chain", "Command can install dependencies or fetch code into the workspace.",
     "Prefer runtime.apply_sync for managed Python dependency setup."},
    {"persistence", "Command starts a background or persistent process.", ""},
    {"privilege_system", "Command crosses local privilege or system boundaries.", ""},
}};

// One of these among the command words or flags rules out a shared key even when a read verb is
// present, so `list` together with `delete` falls back to the exact arguments.
const std::vector<std::string_view>& mutating_words() {
  static const std::vector<std::string_view> words{
      "add",    "apply",  "approve", "archive", "auth",   "cancel",  "clear",  "close",   "copy",   "cp",
      "create", "delete", "deploy",  "dest",    "destination", "download", "edit", "export", "grant", "install",
      "invite", "login",  "logout",  "merge",   "move",   "mv",      "out",    "output",  "patch",  "post",
      "publish", "push",  "put",     "reject",  "remove", "rename",  "reset",  "revoke",  "rm",     "run",
      "save",   "send",   "set",     "start",   "stop",   "submit",  "sync",   "update",  "upload", "write"};
  return words;
}

const std::vector<std::string_view>& read_verbs() {
  static const std::vector<std::string_view> words{"cat",     "describe", "find", "get",  "grep", "help",  "history",
                                                   "info",    "inspect",  "list", "logs", "ls",   "query", "read",
                                                   "search",  "show",     "stat", "status", "view", "whoami"};
  return words;
}

struct Classified {
  ExecOperationClass cls;
  std::optional<std::string> access_class;
};

// Empty means the program is not one of the network programs, and classify goes on to its later
// tests. A value both names the kind of access and settles the class as network_remote.
std::optional<std::string> network_access_class(const ExecInvocationFacts& f) {
  const auto& p = f.program;
  if (infra::is_one_of(p, {"curl", "wget"})) return "http_fetch";
  if (p == "ssh") {
    bool forwards = std::ranges::any_of(f.args, [](const std::string& a) { return infra::is_one_of(a, {"-L", "-R", "-D"}); });
    return forwards ? "port_forward" : "remote_shell";
  }
  if (infra::is_one_of(p, {"scp", "sftp"})) return "remote_transfer";
  if (infra::is_one_of(p, {"nc", "ncat", "netcat", "socat"})) return "socket_connect";
  if (infra::is_one_of(p, {"mosh", "rsync"})) return "remote_access";
  return std::nullopt;
}

// Looks only at the program and its leading arguments. A missing argument reads as an empty string
// and matches nothing, so a bare `npm` is not an install. For git, `clone` is enough, while
// `submodule` counts only when `update` follows it.
bool installs_dependencies(const ExecInvocationFacts& f) {
  auto arg = [&](std::size_t i) { return i < f.args.size() ? std::string_view(f.args[i]) : std::string_view{}; };
  const auto& p = f.program;
  auto a1 = arg(0);
  auto a2 = arg(1);
  if (p == "pip") return a1 == "install";
  if (infra::is_one_of(p, {"npm", "pnpm", "yarn"})) return infra::is_one_of(a1, {"ci", "add", "install"});
  if (infra::is_one_of(p, {"brew", "poetry"})) return a1 == "install";
  if (infra::is_one_of(p, {"apt", "apt-get", "yum"})) return infra::is_one_of(a1, {"update", "install"});
  if (p == "uv") return infra::is_one_of(a1, {"pip", "sync"});
  if (p == "go") return a1 == "get";
  if (p == "cargo") return a1 == "add";
  if (p == "git") return a1 == "clone" || (a1 == "submodule" && a2 == "update");
  return false;
}

// The order decides when several tests hold. The risky ones come first, so a low-risk class is
// reached only after each of them has said no. A `curl` run that also changes files is
// network_remote, and a background `sudo` is persistence.
Classified classify(const ExecInvocationFacts& f) {
  using C = ExecOperationClass;
  if (f.background) return {C::persistence, {}};
  if (infra::is_one_of(f.program, {"sudo", "doas", "su", "pkexec"})) return {C::privilege_system, {}};
  if (f.inline_code) return {C::shell_trampoline, {}};
  if (auto access = network_access_class(f)) return {C::network_remote, access};
  if (installs_dependencies(f)) return {C::supply_chain, std::string("package_install")};
  if (f.filesystem_mutation) return {C::filesystem_mutation, {}};
  if (f.sensitive_target || is_sensitive_read_command(f.program, f.args)) return {C::sensitive_read, {}};
  if (is_safe_read_only_command(f)) return {C::safe_read_only, {}};
  if (is_system_metadata_command(f)) return {C::system_metadata, {}};
  if (is_tool_probe_command(f)) return {C::tool_probe, {}};
  if (is_archive_listing_command(f)) return {C::archive_listing, {}};
  return {C::local_repeatable_process, {}};
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// A command whose words name a read (`gh pr list`) and whose flags change
// nothing: repeated runs with other paging or query values share one key.
std::optional<std::string> read_only_command_shape(const std::vector<std::string>& args) {
  // Words before the first flag form the command path; later ones become `arg:` entries among the
  // flags. `pr list --state open` gives the words pr and list and, if the value of --state may not
  // vary, the shape `read_only_cli::pr/list::flags::--state,--state=open`.
  std::vector<std::string> words;
  std::vector<std::string> flags;
  bool flag_seen = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto arg = infra::trim_whitespace(args[i]);
    if (arg.empty()) continue;
    if (arg == "--") break;
    if (!arg.starts_with('-')) {
      auto lower = infra::ascii_lowercase(arg);
      if (flag_seen)
        flags.push_back("arg:" + lower);
      else
        words.push_back(std::move(lower));
      continue;
    }
    auto eq = arg.find('=');
    auto name = infra::ascii_lowercase(infra::trim_whitespace(arg.substr(0, eq)));
    if (cli_tokens_contain_any({name}, mutating_words())) return std::nullopt;
    flags.push_back(name);
    std::optional<std::string> value;
    if (eq != std::string_view::npos) {
      value = infra::ascii_lowercase(infra::trim_whitespace(arg.substr(eq + 1)));
    } else if (i + 1 < args.size()) {
      auto next = infra::trim_whitespace(args[i + 1]);
      // The next argument is taken as this flag's value unless it is blank or starts with '-'.
      // Stepping over it keeps it from being read again as an argument of its own.
      if (!next.empty() && !next.starts_with('-')) {
        value = infra::ascii_lowercase(next);
        ++i;
      }
    }
    // The flag's name is already in the list, so a value that may vary is left out while the flag
    // itself still counts.
    if (value && !cli_flag_value_can_vary_for_read_only_shape(name)) flags.push_back(name + "=" + *value);
    flag_seen = true;
  }
  if (words.empty() || cli_tokens_contain_any(words, mutating_words()) ||
      cli_tokens_contain_any(flags, mutating_words()) || !cli_tokens_contain_any(words, read_verbs()))
    return std::nullopt;
  // Makes the shape independent of the order of the flags. std::unique drops only neighbouring
  // repeats, so the sort has to come first.
  std::ranges::sort(flags);
  flags.erase(std::unique(flags.begin(), flags.end()), flags.end());
  auto shape = "read_only_cli::" + joined(words, "/");
  if (!flags.empty()) shape += "::flags::" + joined(flags, ",");
  return shape;
}

// Program, folder, root and environment go into the key along with the arguments, so the same
// words run in another folder get another key. The two fixed parts hold because a key is requested
// only for local_repeatable_process, a class no background run ends up in.
std::string exact_command_key(const ExecInvocationFacts& f) {
  auto shape = read_only_command_shape(f.args);
  std::vector<std::string> parts{
      f.resolved_program.value_or(f.program),
      f.cwd_path,
      f.cwd_root,
      "local_repeatable_process",
      "foreground",
      joined(f.env_fingerprints, "\x1f"),
      shape ? *shape : joined(f.args, "\x1f"),
  };
  // Parts are joined with another separator than the items inside them, so one argument `a b` and
  // two arguments `a` and `b` give different text to digest.
  return "exec.run.command::" + short_sha256_hex(joined(parts, "\x1e"), 16);
}

// Remote targets take precedence, and local ones are then not mentioned. Empty when there is no
// target to name.
std::optional<std::string> destination_summary(const ExecInvocationFacts& f) {
  std::string text;
  if (!f.remote_targets.empty()) {
    text = "Remote target " + joined(f.remote_targets, ", ");
  } else {
    std::vector<std::string> names;
    for (const auto& raw : f.local_targets) {
      auto target = infra::trim_whitespace(raw);
      if (target.empty()) continue;
      std::filesystem::path path{std::string(target)};
      if (path.filename().empty()) path = path.parent_path();  // "dir/" names "dir"
      auto name = path.filename().string();
      // A last component that identifies nothing, such as `..`, or an empty one, as for `/`, is
      // replaced by the target as it was given.
      bool usable = !name.empty() && name != "." && name != ".." && !infra::first_utf8_fault(name);
      names.push_back(usable ? name : std::string(target));
    }
    if (names.empty()) return std::nullopt;
    text = "Targets " + joined(names, ", ");
  }
  return infra::truncate_chars(text, 120);
}

}  // namespace

std::string_view exec_operation_class_name(ExecOperationClass value) {
  return class_texts[static_cast<std::size_t>(value)].name;
}

ExecApprovalDecision decide_exec_run_approval_with_resolution(const ExecRunApprovalInput& input) {
  ExecApprovalDecision d;
  d.facts = build_exec_invocation_facts(input);
  auto [cls, access] = classify(d.facts);
  // A link's target may only add risk: the graver class of the two names.
  if (d.facts.target_program) {
    auto by_target = classify(exec_invocation_facts_for_target(d.facts));
    // A later enum value counts as graver, so the enum's order is part of the policy. When both
    // classes are equal, the access class found for the first name stays.
    if (by_target.cls > cls) std::tie(cls, access) = std::tie(by_target.cls, by_target.access_class);
  }
  // archive_listing is the last class approved automatically, so an enum value inserted before it
  // would be approved as well. Without kernel confinement, an `ls` with an option off the
  // allow-list becomes local_repeatable_process here: it loses automatic approval and gets an
  // exact-command key below.
  if (cls <= ExecOperationClass::archive_listing && !input.kernel_confinement &&
      !exec_options_within_allowlist(d.facts))
    cls = ExecOperationClass::local_repeatable_process;
  const auto& text = class_texts[static_cast<std::size_t>(cls)];
  d.risk_class = cls;
  d.operation_class = std::string(text.name);
  d.risk_reason = std::string(text.reason);
  if (!text.safer.empty()) d.safer_alternative = std::string(text.safer);
  d.access_class = std::move(access);
  d.auto_approve = cls <= ExecOperationClass::archive_listing;
  d.risk_level = d.auto_approve ? "low" : "high";
  if (d.auto_approve) d.auto_approval_source = "inspect_allowlist";
  d.networked = cls == ExecOperationClass::network_remote || cls == ExecOperationClass::supply_chain;
  d.destination_summary = destination_summary(d.facts);
  if (cls == ExecOperationClass::local_repeatable_process) d.approval_key = exact_command_key(d.facts);
  return d;
}

}  // namespace ostrel::tools
