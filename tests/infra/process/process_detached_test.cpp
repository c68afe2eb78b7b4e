/*
 * Starts real shells through spawn_detached and observes them from outside, because the detached
 * program is not a child the test could wait for. The script writes its findings to a file and
 * then creates a marker beside it, which wait_for_file polls for. Failed starts are checked by
 * their exact error text. Both tests end their spawns with a waitpid check, which holds only while
 * this process has no other children.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "infra/process/process.hpp"
#include "support/temp_home.hpp"

using namespace std::chrono_literals;
using namespace ostrel::infra;
namespace fs = std::filesystem;

namespace {

// Waits for a file the detached program writes; the limit only catches hangs.
std::string wait_for_file(const fs::path& path) {
  auto give_up = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < give_up) {
    // The script touches the marker after the redirected group has closed the output, so the text
    // read here is complete.
    if (fs::exists(path.string() + ".done")) {
      std::ifstream in(path);
      std::stringstream text;
      text << in.rdbuf();
      return text.str();
    }
    std::this_thread::sleep_for(10ms);
  }
  return "<timed out>";
}

TEST(SpawnDetached, RunsInItsOwnSessionWithTheGivenSetupAndLeavesNoChild) {
  ostrel::test::TempHome home;
  fs::path out = home.path() / "out.txt";
  ProcessSpec spec;
  spec.program = "sh";
  // The argument after the script becomes $0, so "first arg" is $1 and the output path $2. Field 6
  // of stat is the session id; cutting at spaces works because the name "(sh)" contains none.
  spec.arguments = {"-c",
                    "{ echo \"$1|$PWD|$GREETING\"; cut -d' ' -f6 /proc/$$/stat; cat; } > \"$2\"; touch \"$2.done\"",
                    "sh", "first arg", out.string()};
  spec.working_dir = home.path();
  spec.environment = {{"PATH", "/usr/bin:/bin"}, {"GREETING", "hello"}};

  ASSERT_TRUE(spawn_detached(spec).has_value());
  // The only child we had (the intermediate) is already reaped.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  // With a child still running, waitpid would return 0 instead.
  EXPECT_EQ(errno, ECHILD);

  std::string text = wait_for_file(out);
  std::istringstream lines(text);
  std::string first, session;
  std::getline(lines, first);
  std::getline(lines, session);
  EXPECT_EQ(first, "first arg|" + home.path().string() + "|hello");
  EXPECT_NE(session, std::to_string(::getsid(0)));
  EXPECT_EQ(lines.rdbuf()->in_avail(), 0) << "stdin is /dev/null, so cat printed nothing";
}

TEST(SpawnDetached, ReportsProgramsThatCannotStart) {
  ostrel::test::TempHome home;
  ProcessSpec missing;
  missing.program = "no-such-program-for-ostrel";
  missing.environment = {{"PATH", "/usr/bin:/bin"}};
  EXPECT_EQ(spawn_detached(missing).error(), "Failed to start \"no-such-program-for-ostrel\": program not found");

  fs::path not_executable = home.path() / "plain.txt";
  // A stream creates the file without execute permission, so it is found but refused.
  std::ofstream(not_executable) << "#!/bin/sh\n";
  ProcessSpec refused;
  refused.program = not_executable.string();
  EXPECT_EQ(spawn_detached(refused).error(),
            "Failed to start \"" + not_executable.string() + "\": Permission denied");
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

}  // namespace
