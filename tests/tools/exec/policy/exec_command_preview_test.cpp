/*
 * Fixes how a command and its arguments become one preview line, first the trimming, quoting and
 * escaping of tokens, then the cut of the finished line.
 */
#include <gtest/gtest.h>

#include "infra/text/utf8.hpp"
#include "tools/exec/policy/exec_command_preview.hpp"

namespace ostrel::tools {
namespace {

TEST(ExecCommandPreview, QuotesOnlyTokensOutsideThePlainSet) {
  struct Case {
    const char* command;
    std::vector<std::string> args;
    const char* preview;
  };
  // An empty argument and one of blanks only both show as "", so the preview cannot tell them
  // apart.
  for (const auto& c : std::vector<Case>{
           {" ls ", {"-la", "./src/a_b.txt", "key=v:1"}, "ls -la ./src/a_b.txt key=v:1"},
           {"echo", {"", "  "}, R"(echo "" "")"},
           {"echo", {"two words", R"(say "hi")", R"(C:\dir)"}, R"(echo "two words" "say \"hi\"" "C:\\dir")"},
           {"printf", {"a\tb\nc"}, R"(printf "a\tb\nc")"},
           {"grep", {"naïve", "技术"}, R"(grep "naïve" "技术")"},
           {"", {}, R"("")"},
       }) {
    EXPECT_EQ(render_exec_command_preview(c.command, c.args), c.preview) << c.command;
  }
}

TEST(ExecCommandPreview, CutsTheLineTo240Characters) {
  std::vector<std::string> args(100, "🙂🙂");
  auto preview = render_exec_command_preview("echo", args);
  // "echo" and then tokens of five characters (a blank, quotes, two emoji).
  std::string whole = "echo";
  for (const auto& arg : args) whole += " \"" + arg + "\"";
  // The whole line has 4 + 100 * 5 = 504 characters; 240 stay and three dots follow. Counting
  // characters, not bytes, keeps the cut from splitting an emoji.
  EXPECT_EQ(infra::utf8_char_count(preview), 243u);
  EXPECT_EQ(preview, std::string(infra::utf8_prefix(whole, 240)) + "...");
}

}  // namespace
}  // namespace ostrel::tools
