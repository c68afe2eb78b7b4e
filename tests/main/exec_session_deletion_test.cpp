// Deleting a session through either delete command stops the background
// processes the exec tool started for it (their whole group, a grandchild
// included) and forgets their registry records; another session's process
// keeps running.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <thread>

#include "command_harness.hpp"
#include "support/process_groups.hpp"
#include "runtime/upward_slots.hpp"
#include "tools/exec/background_process.hpp"
#include "tools/exec/process_registry.hpp"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

class ExecSessionDeletion : public ::testing::TestWithParam<std::string> {
 protected:
  ExecSessionDeletion() {
    harness.app.states.manage(processes);
    main::connect_exec_processes(processes);
  }
  ~ExecSessionDeletion() override {
    for (const auto& process : tools::collect_session_processes(*processes, "s-keep")) (void)tools::stop_process(*process);
    runtime::set_exec_process_stopper({});
  }

  // A shell that leaves a grandchild behind; the group id is the shell's pid.
  pid_t start(const std::string& session) {
    auto started = tools::start_background_command(
        *processes, harness.home.path() / session,
        {.session_id = session, .request_id = "r1", .tool_call_id = "call-" + session, .command = "sh",
         .args = {"-c", "sleep 60 & sleep 60"}, .cwd_ref = "@session", .cwd_path = harness.home.path()});
    EXPECT_TRUE(started) << started.error();
    if (!started) return 0;
    return static_cast<pid_t>(tools::process_os_pid(**started).value_or(0));
  }

  CommandHarness harness;
  std::shared_ptr<tools::ExecRuntimeState> processes = std::make_shared<tools::ExecRuntimeState>();
};

TEST_P(ExecSessionDeletion, StopsTheSessionsProcessesAndForgetsTheirRecords) {
  pid_t doomed = start("s-del");
  pid_t kept = start("s-keep");
  ASSERT_GT(doomed, 0);
  ASSERT_GT(kept, 0);

  harness.value(GetParam(), {{"sessionId", "s-del"}});

  EXPECT_TRUE(group_ends(doomed));
  EXPECT_TRUE(tools::collect_session_processes(*processes, "s-del").empty());
  EXPECT_FALSE(group_is_gone(kept));
  auto registry = tools::read_exec_registry();
  ASSERT_TRUE(registry) << registry.error();
  ASSERT_EQ(registry->processes.size(), 1u);
  EXPECT_EQ(registry->processes[0].session_id, "s-keep");
}

INSTANTIATE_TEST_SUITE_P(BothDeleteCommands, ExecSessionDeletion,
                         ::testing::Values("delete_chat_session", "delete_session_local_content"));

}  // namespace
}  // namespace ostrel::test
