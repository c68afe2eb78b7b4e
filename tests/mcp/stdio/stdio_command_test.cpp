// Preparing a stdio server's child: the program, the environment, the error
// text with its standard-error excerpt, and what the log events may show.
#include <gtest/gtest.h>

#include "infra/log/log.hpp"
#include "mcp/stdio/stdio_command.hpp"
#include "mcp/stdio/stdio_transport.hpp"
#include "infra/files/user_data_paths.hpp"
#include "runtime/host_command_env/host_command_env.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::mcp {
namespace {

// Pins down, without a tool call, what the preparation of a stdio child yields: the error wording,
// the resolved program, the environment map and the log events. The tests call the free functions
// directly, so a failure points at one step. The standard-error excerpt is an optional: the
// monitor leaves it empty while it has seen only blank text, and the formatter then adds nothing
// to the message. Tests whose results depend on the user's folders or variables create a TempHome
// before anything else, because paths, secrets and app.log are looked up through it.
TEST(FormatStdioError, AppendsTheExcerptOnlyWhenThereIsOne) {
  EXPECT_EQ(format_stdio_error("MCP stdio initialize failed: x", std::nullopt), "MCP stdio initialize failed: x");
  EXPECT_EQ(format_stdio_error("MCP stdio initialize failed: x", "fatal"),
            "MCP stdio initialize failed: x; stderr: fatal");
}

TEST(StdioStderrMonitor, KeepsTheLastTwoThousandCharactersAndQuotesTheirStart) {
  StdioStderrMonitor monitor;
  EXPECT_EQ(monitor.stderr_excerpt(), std::nullopt);
  monitor.take(" \n\t ");
  EXPECT_EQ(monitor.stderr_excerpt(), std::nullopt);  // blank: no excerpt
  EXPECT_EQ(format_stdio_error("m", monitor.stderr_excerpt()), "m");

  // 5000 characters in one write: the tail is the last 2000, the excerpt
  // the first 500 of those.
  monitor.take(std::string(2500, 'a') + std::string(2499, 'b') + "\xc3\xa9");
  // The input is 2500 a, 2499 b and one two-byte character, 5000 characters in all. The last 2000
  // are 1999 b and that character, so the first 500 of them are all b, and the marker shows that
  // more followed.
  EXPECT_EQ(monitor.stderr_excerpt(), std::string(500, 'b') + "...[truncated]");

  std::string tail;
  append_stderr_tail(tail, std::string(1999, 'x'));
  // 1999 characters plus 2 make 2001, one over the limit, so exactly one x is dropped. Counting
  // bytes instead would drop two, as the added text is three bytes long.
  append_stderr_tail(tail, "\xc3\xa9y");  // counted in characters, never cut inside one
  EXPECT_EQ(tail, std::string(1998, 'x') + "\xc3\xa9y");

  // Each read is decoded by itself: a character split across reads shows as U+FFFD.
  StdioStderrMonitor halves;
  halves.take("ab\xc3");
  // The literal is written in two pieces because a hex escape takes every hex digit after it, and
  // c and d are hex digits. Each lone half of the character becomes its own U+FFFD, hence two of
  // them in the result.
  halves.take("\xa9" "cd");
  EXPECT_EQ(halves.stderr_excerpt().value_or(""), std::string("ab\xef\xbf\xbd\xef\xbf\xbd" "cd"));

  StdioStderrMonitor failed;
  failed.take("started ");
  // A read failure is noted inside the kept text and ends the intake, so the take() that follows
  // changes nothing.
  failed.read_failed("Input/output error");
  failed.take("ignored");
  EXPECT_EQ(failed.stderr_excerpt(), "started [stderr read error: Input/output error]");

  StdioStderrMonitor stopped;
  stopped.take("before ");
  // Stopping ends the intake but keeps what was already taken. The excerpt loses its trailing
  // space, whereas the space before the bracketed note above stays: trimming applies to the ends
  // of the whole excerpt, not to each chunk.
  stop_stdio_stderr_task(&stopped);
  stopped.take("after");
  EXPECT_EQ(stopped.stderr_excerpt(), "before");
  stop_stdio_stderr_task(nullptr);  // no task: nothing to stop
}

TEST(ResolveStdioCommandPath, ManagedUvThenTheServerPathThenTheHostPathThenTheBareText) {
  test::TempHome home;
  const auto server_bin = home.path() / "server-bin";
  std::filesystem::create_directories(server_bin);
  test::write_text(server_bin / "only-on-server-path", "#!/bin/sh\n");
  // A search along PATH looks for executable files, so the script needs its execute bit. It is
  // only looked up here, never run.
  std::filesystem::permissions(server_bin / "only-on-server-path", std::filesystem::perms::owner_all);
  const std::map<std::string, std::string> server_env{{"PATH", server_bin.string()}};
  const auto uvx = runtime::runtime_uvx_path()->string();
  const auto uv = runtime::runtime_uv_path()->string();
  const auto host_sh = runtime::HOST_COMMAND_ENV().resolve_command("sh");
  // The table below dereferences host_sh, so the test has to end here if the host has no sh.
  ASSERT_TRUE(host_sh);

  struct Case {
    std::string command;
    // Null means that the server has no environment of its own, and the search then uses the
    // host's PATH.
    const std::map<std::string, std::string>* env;
    // Holds either the expected program text or the expected error. For an error the loop moves on
    // before it compares uses_managed_uv.
    std::expected<std::string, std::string> resolved;
    bool uses_managed_uv;
  };
  const std::vector<Case> cases = {
      {" uvx ", nullptr, uvx, true},
      {"uv", nullptr, uv, true},
      {"UVX", nullptr, "UVX", false},    // case matters: an ordinary command, found nowhere
      {"uv x", nullptr, "uv x", false},  // one program name with a space in it
      {"  ", nullptr, std::unexpected(std::string("MCP_COMMAND_REQUIRED")), false},
      {"~/bin/s", nullptr, (home.path() / "bin/s").string(), false},
      {"only-on-server-path", &server_env, (server_bin / "only-on-server-path").string(), false},
      {"sh", nullptr, host_sh->string(), false},
      {"sh", &server_env, "sh", false},  // the server's PATH replaces the host's
      {"ostrel-found-nowhere", nullptr, "ostrel-found-nowhere", false},
  };
  for (const auto& c : cases) {
    // The command goes in as configured, blanks included: " uvx " must come out as the managed
    // path, and a text of blanks alone as the error. A program that is not found is no error at
    // this stage; its text is passed on unchanged.
    auto prepared = prepare_stdio_command(McpCallEnvironment{}, std::nullopt, c.command, c.env);
    if (!c.resolved) {
      ASSERT_FALSE(prepared) << c.command;
      EXPECT_EQ(prepared.error(), c.resolved.error());
      continue;
    }
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // result that holds a value.
    ASSERT_TRUE(prepared) << c.command << ": " << prepared.error();
    EXPECT_EQ(prepared->resolved_command, *c.resolved) << c.command;
    EXPECT_EQ(prepared->uses_managed_uv, c.uses_managed_uv) << c.command;
  }
  // Without the application nothing is installed for uv: the path is given all the same.
  EXPECT_FALSE(std::filesystem::exists(uv));
}

TEST(ResolveStdioCommandPath, AnUnusableRuntimeFolderFailsEveryCommand) {
  test::TempHome home;
  // A file where the runtime's bin folder belongs.
  const auto runtime_bin = home.user_data_root() / "runtime" / "bin";
  // Only the parent folder is created, which leaves the name bin free for the plain file written
  // next.
  std::filesystem::create_directories(runtime_bin.parent_path());
  test::write_text(runtime_bin, "not a folder");
  // One managed and one ordinary command: the unusable folder must fail node as well, although
  // node does not live there.
  for (const char* command : {"uvx", "node"}) {
    auto resolved = resolve_stdio_command_path(command, nullptr, std::nullopt);
    ASSERT_FALSE(resolved) << command;
    EXPECT_FALSE(resolved.error().empty());
  }
}

TEST(ApplyStdioCommandEnv, HostEnvironmentThenServerEntriesThenUvFoldersWithoutAppSecrets) {
  test::TempHome home;
  home.set_env("LLM_API_KEY", "sk-app-secret");
  home.set_env("OSTREL_BRIDGE_TOKEN", "bridge-secret");
  home.set_env("SHARED_NAME", "from-user");
  infra::ProcessSpec spec;
  const std::map<std::string, std::string> server_env{
      {"SHARED_NAME", "from-server"}, {"API_TOKEN", "server-token"}, {"UV_CACHE_DIR", "/server/choice"}};
  // The last argument says that the command is the managed uv, which adds the uv variables as the
  // final layer. UV_CACHE_DIR shows the order: the server's "/server/choice" is overwritten.
  ASSERT_TRUE(apply_stdio_command_env(spec, server_env, true));
  EXPECT_EQ(spec.environment.at("SHARED_NAME"), "from-server");
  EXPECT_EQ(spec.environment.at("API_TOKEN"), "server-token");
  // This server sets no PATH, so the host's value has to come through untouched.
  EXPECT_EQ(spec.environment.at("PATH"), runtime::HOST_COMMAND_ENV().env_vars.at("PATH"));
  // The uv variables win over the server's.
  EXPECT_EQ(spec.environment.at("UV_CACHE_DIR"), (*infra::runtime_cache_dir() / "uv").string());
  EXPECT_EQ(spec.environment.at("UV_PYTHON_INSTALL_BIN"), "false");
  EXPECT_EQ(spec.environment.at("HOME"), home.path().string());
  EXPECT_FALSE(spec.environment.contains("LLM_API_KEY"));
  EXPECT_FALSE(spec.environment.contains("OSTREL_BRIDGE_TOKEN"));

  // A fresh spec, so that no uv variable from the first call can be present.
  infra::ProcessSpec unmanaged;
  ASSERT_TRUE(apply_stdio_command_env(unmanaged, {}, false));
  EXPECT_FALSE(unmanaged.environment.contains("UV_CACHE_DIR"));
  EXPECT_FALSE(unmanaged.environment.contains("UV_PYTHON_INSTALL_BIN"));
}

TEST(ApplyStdioCommandEnv, RefusesVariablesThatCannotBeSetAndNeverShowsAValue) {
  infra::ProcessSpec spec;
  // An environment entry has the form name=value, so a name with '=' in it would be split at the
  // wrong place. The error quotes the name but not the value.
  auto bad_name = apply_stdio_command_env(spec, {{"A=B", "secret-value"}}, false);
  ASSERT_FALSE(bad_name);
  EXPECT_EQ(bad_name.error(), "MCP_ENV_KEY_INVALID: 'A=B' cannot be an environment variable name");
  auto empty_name = apply_stdio_command_env(spec, {{"", "secret-value"}}, false);
  EXPECT_EQ(empty_name.error(), "MCP_ENV_KEY_INVALID: '' cannot be an environment variable name");
  // The length 7 is given because a string built from the bare literal would end at the NUL and
  // hold just "sec", which is a valid value.
  auto bad_value = apply_stdio_command_env(spec, {{"TOKEN", std::string("sec\0ret", 7)}}, false);
  EXPECT_EQ(bad_value.error(), "MCP_ENV_VALUE_INVALID: the value of 'TOKEN' holds a NUL character");
}

TEST(StdioLogEvents, NameTheProgramButNoArgumentOrEnvironmentValue) {
  test::TempHome home;
  // Log state outlives a single test. It is reset once the temporary home exists, so that the
  // events land in the app.log read below, and again afterwards for the tests that follow.
  infra::reset_log_state_for_tests();
  log_stdio_command_resolution("files", "tool_call", "npx", "/usr/bin/npx", false, "read_file");
  log_stdio_command_failure("files", "tool_call", "npx", "/usr/bin/npx", false, "read_file", "fatal: gone");
  log_stdio_command_failure("files", "probe", "npx", "/usr/bin/npx", false, std::nullopt, std::nullopt);
  const auto log = test::read_text(home.user_data_root() / "app.log");
  infra::reset_log_state_for_tests();
  EXPECT_NE(log.find("mcp.stdio.spawn"), std::string::npos) << log;
  EXPECT_NE(log.find("mcp.stdio.failure"), std::string::npos) << log;
  EXPECT_NE(log.find("/usr/bin/npx"), std::string::npos) << log;
  EXPECT_NE(log.find("fatal: gone"), std::string::npos) << log;
  // A listing has no tool name and a quiet child no excerpt: both are written as "".
  EXPECT_NE(log.find(R"("phase":"probe","resolved_command":"/usr/bin/npx","server":"files","status":"failed","stderr_excerpt":"","tool_name":"")"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace ostrel::mcp
