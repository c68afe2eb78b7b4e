/*
 * Runs a sleeping child under an awkward name and uses its pid together with its start time as its
 * identity. The same pair is tried while the child lives and after it is reaped, when it must no
 * longer match.
 */
#include "infra/process/process_identity.hpp"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "infra/process/process.hpp"
#include "support/temp_home.hpp"

using namespace std::chrono_literals;
using namespace ostrel::infra;
namespace fs = std::filesystem;

namespace {

// A program name with spaces and parentheses, which /proc/<pid>/stat shows
// unescaped inside its own parentheses.
TEST(ProcessIdentity, StartTimeIsReadPastAnAwkwardNameAndEndsWithTheProcess) {
  ostrel::test::TempHome home;
  // The name shows as "(a) (b c)" in stat, so fields counted from the first closing parenthesis
  // would be off.
  fs::path program = home.path() / "a) (b c";
  fs::create_symlink("/bin/sleep", program);
  auto child = ChildProcess::spawn({.program = program.string(), .arguments = {"30"}}, {});
  ASSERT_TRUE(child) << child.error();
  auto ticks = process_start_ticks(child->pid());
  ASSERT_TRUE(ticks);
  EXPECT_EQ(process_start_ticks(child->pid()), ticks);
  // The parent started earlier; equality is allowed because ticks are coarse.
  EXPECT_GE(*ticks, *process_start_ticks(::getppid()));

  // Another start time: left alone. The right one: stopped.
  EXPECT_EQ(stop_process_groups_if_same({{child->pid(), *ticks + 1}, {child->pid(), *ticks}}),
            (std::vector<bool>{false, true}));
  auto ended = child->wait(10s);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->signal, SIGTERM);
  EXPECT_FALSE(process_start_ticks(child->pid()));
  EXPECT_EQ(stop_process_groups_if_same({{child->pid(), *ticks}}), std::vector<bool>{false});
}

}  // namespace
