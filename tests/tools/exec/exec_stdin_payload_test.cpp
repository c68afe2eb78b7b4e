/*
 * Checks which bytes a write to a running process sends, given optional text, a newline flag and a
 * close flag. The result has two layers: the outer one fails when the request would do nothing,
 * and the inner one is empty when stdin is to be closed with nothing sent first.
 */
#include <gtest/gtest.h>

#include "tools/exec/exec_stdin_payload.hpp"

namespace ostrel::tools {
namespace {

TEST(ExecStdinPayload, SendsTextNewlineOrNothing) {
  struct Case {
    std::optional<std::string> text;
    bool append_newline;
    bool close_stdin;
    std::optional<std::string> sent;
  };
  // Empty text counts the same as no text: with a newline both send just "\n", and with a close
  // alone both send nothing. Closing does not change the bytes otherwise.
  for (const auto& c : std::vector<Case>{
           {"abc", false, false, "abc"},
           {"abc", true, false, "abc\n"},
           {"abc", true, true, "abc\n"},
           {"", true, false, "\n"},
           {std::nullopt, true, false, "\n"},
           {std::nullopt, false, true, std::nullopt},
           {"", false, true, std::nullopt},
           {"x", false, true, "x"},
       }) {
    auto bytes = build_exec_stdin_payload(c.text, c.append_newline, c.close_stdin);
    ASSERT_TRUE(bytes.has_value()) << c.text.value_or("<none>");
    EXPECT_EQ(*bytes, c.sent) << c.text.value_or("<none>") << c.append_newline << c.close_stdin;
  }
}

// The request is refused because it asks for no effect; setting either flag makes it valid, as the
// cases above show.
TEST(ExecStdinPayload, RefusesAWriteThatSendsAndClosesNothing) {
  for (const auto& text : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    auto bytes = build_exec_stdin_payload(text, false, false);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error(),
              "EXEC_ARGS_INVALID: write requires non-empty stdin_text, append_newline=true, or close_stdin=true");
  }
}

}  // namespace
}  // namespace ostrel::tools
