/*
 * Tests the text helpers on which command policy rests: they reduce a program path to a name,
 * separate operands from options, recognise remote targets and break flags into words. Two more
 * helpers, for short digests and for the error about a process that can no longer be controlled,
 * are checked at the end. Most tests are tables of inputs and exact results, with no fixture or
 * shared state.
 */
#include <gtest/gtest.h>

#include "tools/exec/policy/exec_command_tokens.hpp"
#include "tools/exec/policy/exec_short_digest.hpp"
#include "tools/exec/policy/exec_unmanaged_process_error.hpp"

namespace ostrel::tools {
namespace {

using Tokens = std::vector<std::string>;

TEST(ExecCommandTokens, NormalizesTheProgramName) {
  // The last path component is taken and lowercased, but a suffix such as .exe stays. Where no
  // usable component is left, as in "/" or "a/..", the text is kept whole.
  for (const auto& [program, name] : std::vector<std::pair<std::string, std::string>>{
           {"/usr/bin/Python3", "python3"},
           {"  LS  ", "ls"},
           {"tools/run.EXE", "run.exe"},
           {"/", "/"},
           {"bin/", "bin"},
           {"a/..", "a/.."},
           {"./Node", "node"},
       }) {
    EXPECT_EQ(normalized_exec_command_name(program), name) << program;
  }
}

TEST(ExecCommandTokens, CollectsPositionalArguments) {
  struct Case {
    Tokens tokens;
    std::vector<std::string_view> value_flags;
    Tokens positional;
  };
  const std::vector<std::string_view> head_flags{"-n", "--lines", "-c", "--bytes"};
  // A value flag swallows the next token unless its value is attached, as in -n5 or --lines=5. In
  // the fifth row the blank token is skipped, so -n takes "--" as its value; options have then not
  // ended, -x is dropped as a flag and only y remains.
  for (const auto& c : std::vector<Case>{
           {{"-n", "5", "a.txt"}, head_flags, {"a.txt"}},
           {{"-n5", "a.txt"}, head_flags, {"a.txt"}},
           {{"--lines=5", "a.txt"}, head_flags, {"a.txt"}},
           {{"--", "-weird", "b"}, {}, {"-weird", "b"}},
           {{"-n", "", "--", "-x", "y"}, {"-n"}, {"y"}},
           {{" a ", " ", "b"}, {}, {"a", "b"}},
       }) {
    EXPECT_EQ(collect_positional_args(c.tokens, c.value_flags), c.positional) << testing::PrintToString(c.tokens);
  }
  EXPECT_EQ(collect_find_roots({".", "src", "-name", "*.txt"}), (Tokens{".", "src"}));
  EXPECT_EQ(collect_find_roots({"(", "a"}), Tokens{});
  // Roots end where the expression starts, here at "!", so b is not a root.
  EXPECT_EQ(collect_find_roots({" a ", "", "!", "b"}), Tokens{"a"});
}

TEST(ExecCommandTokens, RecognisesUrlsAndRemoteSpecs) {
  struct Case {
    std::string text;
    bool url;
    bool remote;
  };
  // A colon alone does not make a remote target: ./a:b starts like a path, and C:file has a single
  // letter before the colon, like a drive.
  for (const auto& c : std::vector<Case>{
           {"HTTPS://example.com", true, true},
           {" https://example.com", false, true},  // not trimmed, but holds ":"
           {"git://host/repo", false, true},
           {"rsync://host/x", true, true},
           {"user@host", false, true},
           {"host:/srv/data", false, true},
           {"./a:b", false, false},
           {"/tmp/a@b", false, false},
           {"C:file", false, false},
           {"plainname", false, false},
           {"", false, false},
       }) {
    EXPECT_EQ(looks_like_url(c.text), c.url) << c.text;
    EXPECT_EQ(looks_like_remote_spec(c.text), c.remote) << c.text;
  }
}

TEST(ExecCommandTokens, HelpOrVersionRequests) {
  // Flags are ignored when the lone word is sought, so `-q version` counts, but `build help` has
  // two words and does not. Case matters: -V asks for the version, -v does not.
  for (const auto& [tokens, expected] : std::vector<std::pair<Tokens, bool>>{
           {{"--help"}, true},
           {{"-V"}, true},
           {{"help"}, true},
           {{"-q", "version"}, true},
           {{" /? "}, true},
           {{"-v"}, false},
           {{"build", "help"}, false},
           {{}, false},
       }) {
    EXPECT_EQ(args_request_help_or_version(tokens), expected) << testing::PrintToString(tokens);
  }
}

TEST(ExecCommandTokens, FragmentsAndWordTests) {
  EXPECT_EQ(cli_token_fragments("--Page_Size"), (Tokens{"page", "size"}));
  EXPECT_EQ(cli_token_fragments("--max-count=10"), (Tokens{"max", "count", "10"}));
  EXPECT_EQ(cli_token_fragments("---"), Tokens{});
  // Anything but an ASCII letter or digit separates fragments, so the accented letter splits the
  // word and is lost.
  EXPECT_EQ(cli_token_fragments("naïve"), (Tokens{"na", "ve"}));
  EXPECT_TRUE(cli_tokens_contain_any({"pr", "--dry-RUN"}, {"run"}));
  EXPECT_FALSE(cli_tokens_contain_any({"running"}, {"run"}));
  // A shared fragment is not enough: --max-count may vary while --max-depth, which also holds
  // "max", may not.
  for (const auto& [flag, varies] : std::vector<std::pair<std::string, bool>>{
           {"--max-count", true}, {"-q", true}, {"--per_page", true}, {"--output", false}, {"--max-depth", false},
           {"--", false}}) {
    EXPECT_EQ(cli_flag_value_can_vary_for_read_only_shape(flag), varies) << flag;
  }
}

TEST(ExecPolicyTexts, ShortDigestAndUnmanagedProcessMessage) {
  EXPECT_EQ(short_sha256_hex("abc", 16), "ba7816bf8f01cfea");
  // A digest has 64 hex digits, so asking for 100 returns all 64 and does not fail.
  EXPECT_EQ(short_sha256_hex("abc", 100).size(), 64u);
  const std::string base =
      "EXEC_PROCESS_UNMANAGED_AFTER_RESTART: process 'exec-1' is only available as a recovered record and can no "
      "longer accept interactive control";
  EXPECT_EQ(build_unmanaged_process_error("exec-1", std::nullopt), base);
  EXPECT_EQ(build_unmanaged_process_error("exec-1", std::string("  ")), base);
  // A reason of blanks counts as none, but a real one is appended untrimmed, hence the two blanks
  // after the colon.
  EXPECT_EQ(build_unmanaged_process_error("exec-1", std::string(" app restarted ")), base + ":  app restarted ");
}

}  // namespace
}  // namespace ostrel::tools
