/*
 * Decides whether a run uses only options listed for its program in a fixed table.
 * exec_options_within_allowlist first settles the cases the table cannot express, then finds the
 * program's row and lets options_allowed walk the arguments token by token. One unlisted option is
 * enough for a refusal. It works on facts that are already built, since it needs the normalised
 * program name to find the row.
 */
#include "tools/exec/policy/exec_option_allowlist.hpp"

#include <algorithm>
#include <array>

#include "infra/text/ascii.hpp"
#include "tools/exec/policy/exec_command_tokens.hpp"

namespace ostrel::tools {
namespace {

struct ProgramOptions {
  std::string_view program;
  std::string_view short_flags;   // letters that take no value
  // Short flags are looked up before these, so a letter put in both would be read as one that
  // takes no value.
  std::string_view short_values;  // letters whose value is attached or the next token
  std::initializer_list<std::string_view> long_flags;   // "--name" or "--name=VALUE"
  std::initializer_list<std::string_view> long_values;  // "--name VALUE" or "--name=VALUE"
};

// Display and counting options only: nothing here names a file to read, a
// program to run or a link to follow.
const std::array<ProgramOptions, 17>& program_options() {
  // Digits are flags of head and tail so that "-20" passes digit by digit. A row with empty lists,
  // as for whoami, refuses each option but still lets operands through.
  static const std::array<ProgramOptions, 17> table{{
      {"ls", "aAdlh1FtSrsin", "", {"all", "almost-all", "directory", "human-readable", "classify", "reverse", "size",
                                   "inode", "numeric-uid-gid", "color"}, {"sort"}},
      {"cat", "AbeEnstTuv", "", {"show-all", "number-nonblank", "number", "squeeze-blank", "show-ends", "show-tabs",
                                 "show-nonprinting"}, {}},
      {"head", "qvz0123456789", "nc", {"quiet", "silent", "verbose", "zero-terminated"}, {"lines", "bytes"}},
      {"tail", "qvz0123456789", "nc", {"quiet", "silent", "verbose", "zero-terminated"}, {"lines", "bytes"}},
      {"wc", "clmwL", "", {"bytes", "chars", "lines", "words", "max-line-length"}, {}},
      {"rg", "iInlcwFvSsHNox", "egtTmABC", {"ignore-case", "smart-case", "case-sensitive", "line-number",
                                            "no-line-number", "files-with-matches", "count", "word-regexp",
                                            "fixed-strings", "invert-match", "only-matching", "no-heading",
                                            "heading", "with-filename", "no-filename", "color"},
       {"regexp", "glob", "iglob", "type", "type-not", "max-count", "after-context", "before-context", "context"}},
      {"file", "bi", "", {"brief", "mime", "mime-type", "mime-encoding"}, {}},
      {"stat", "Lt", "c", {"terse", "dereference"}, {"format", "printf"}},
      {"pwd", "LP", "", {}, {}},
      {"date", "uR", "d", {"utc", "universal", "rfc-email"}, {"date"}},
      {"hostname", "sfdiIaAy", "", {"short", "fqdn", "long", "domain", "ip-address", "all-ip-addresses", "alias",
                                    "all-fqdns", "yp", "nis"}, {}},
      {"uname", "asrm", "", {}, {}},
      {"whoami", "", "", {}, {}},
      {"command", "v", "", {}, {}},
      {"which", "a", "", {}, {}},
      {"tar", "tvzjJ", "f", {"list", "verbose", "gzip", "bzip2", "xz", "zstd", "force-local"}, {"file"}},
      {"unzip", "l", "", {}, {}},
  }};
  return table;
}

bool options_allowed(const ProgramOptions& allowed, const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto token = infra::trim_whitespace(args[i]);
    if (token == "--") return true;
    if (token.starts_with("--")) {
      auto eq = token.find('=');
      // In "--lines=5" the "=" is at index 7, so five characters from index 2 give "lines".
      auto name = token.substr(2, eq == std::string_view::npos ? std::string_view::npos : eq - 2);
      bool takes_value = infra::is_one_of(name, allowed.long_values);
      if (!takes_value && !infra::is_one_of(name, allowed.long_flags)) return false;
      // Skips the value, so that one such as "-5" is not judged as an option.
      if (takes_value && eq == std::string_view::npos) ++i;
      continue;
    }
    if (token.size() < 2 || token[0] != '-') continue;  // an operand, or "-" for stdin
    // "-qn5" passes 'q', then finds that 'n' takes a value; the rest, "5", is that value and ends
    // the walk. In "-qn 5" the letter is last, so the next token is skipped.
    for (std::size_t at = 1; at < token.size(); ++at) {
      if (allowed.short_flags.find(token[at]) != std::string_view::npos) continue;
      if (allowed.short_values.find(token[at]) == std::string_view::npos) return false;
      if (at + 1 == token.size()) ++i;  // the value is the next token
      break;
    }
  }
  return true;
}

}  // namespace

bool exec_options_within_allowlist(const ExecInvocationFacts& facts) {
  // Holds for a program with no row too. The argument has to be the only one because
  // args_request_help_or_version finds its token among others, which would then go unchecked.
  if (facts.args.size() == 1 && args_request_help_or_version(facts.args)) return true;
  // 7z commands carry no dash, so the first word must be "l", with at least one more word after it
  // and no option anywhere.
  if (facts.program == "7z") return facts.args.size() >= 2 && facts.args.front() == "l" &&
                                    std::ranges::none_of(facts.args, [](const std::string& a) { return a.starts_with('-'); });
  if (facts.program == "zipinfo") return std::ranges::none_of(facts.args, [](const std::string& a) { return a.starts_with('-'); });
  // An old-style first word ("tvf") is read as options of any letter.
  if (facts.program == "tar" && !facts.args.empty() && !facts.args.front().starts_with('-')) return false;
  auto known = std::ranges::find(program_options(), std::string_view(facts.program), &ProgramOptions::program);
  // A program that gets this far without a row is refused, even with no arguments.
  return known != program_options().end() && options_allowed(*known, facts.args);
}

}  // namespace ostrel::tools
