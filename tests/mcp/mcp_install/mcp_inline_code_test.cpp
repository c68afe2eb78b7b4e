// Which stdio server commands hand a shell or an interpreter code on the
// command line, behind wrappers too, and which only start a program or a script.
#include "mcp/mcp_install/mcp_inline_code.hpp"

#include <gtest/gtest.h>

namespace ostrel::mcp {
namespace {

// Each row pairs a command with its arguments and states whether a shell or interpreter would be
// handed code to run. Recognition has to see through directories, version suffixes, joined short
// flags and wrappers such as env, nice and busybox.
TEST(McpInlineCode, ShellsAndInterpretersHandedCodeAreFoundScriptsAndServersAreNot) {
  struct Case {
    std::string command;
    std::vector<std::string> args;
    bool inline_code;
  };
  // Position matters: "bash --norc -c x" is inline code, but in "bash run.sh -c" the script comes
  // first and the flag belongs to it. The same -c given to docs-srv means nothing here, as that is
  // no known interpreter, even behind env.
  for (const auto& c : std::vector<Case>{
           {"sh", {"-c", "touch /x"}, true},
           {"/bin/bash", {"-lc", "serve"}, true},
           {"bash", {"--norc", "-c", "x"}, true},
           {"zsh", {"-e", "-c", "x"}, true},
           {"python3.12", {"-c", "import os"}, true},
           {"python", {"-Ic", "x"}, true},
           {"node", {"-e", "require('fs')"}, true},
           {"nodejs", {"--eval=x"}, true},
           {"perl", {"-E", "say 1"}, true},
           {"ruby", {"-e", "x"}, true},
           {"php", {"-r", "x"}, true},
           {"deno", {"eval", "x"}, true},
           {"pwsh", {"-Command", "x"}, true},
           {"env", {"FOO=1", "sh", "-c", "x"}, true},
           {"/usr/bin/env", {"-i", "bash", "-c", "x"}, true},
           {"nice", {"-n", "5", "python3", "-c", "x"}, true},
           {"busybox", {"sh", "-c", "x"}, true},
           {"sh", {"server.sh"}, false},
           {"bash", {"run.sh", "-c"}, false},
           {"python3", {"-m", "mcp_server"}, false},
           {"python3", {"server.py", "-c", "conf"}, false},
           {"node", {"dist/index.js", "-e"}, false},
           {"docs-srv", {"-c", "config.toml"}, false},
           {"env", {"FOO=1", "docs-srv", "-c", "x"}, false},
           {"sh", {}, false},
       }) {
    // The row's command and arguments are printed on failure, since the rows have no labels.
    EXPECT_EQ(stdio_command_runs_inline_code(c.command, c.args), c.inline_code)
        << c.command << " " << testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace ostrel::mcp
