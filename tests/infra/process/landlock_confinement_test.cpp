// A child started under a confinement reads only its readable folders and the
// system's, writes only to /dev/null and its pipes, sees nothing of /proc and
// cannot connect over TCP (where the kernel's ABI refuses it); the same
// commands unconfined reach all of it, so each refusal is the ruleset's.
#include "infra/process/process.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "infra/files/unique_fd.hpp"
#include "support/temp_home.hpp"

using namespace ostrel::infra;
namespace fs = std::filesystem;

namespace {

class LandlockConfinement : public ::testing::Test {
 protected:
  void SetUp() override {
    if (landlock_abi_version() == 0) GTEST_SKIP() << "this kernel offers no Landlock confinement";
    home_.set_env("OSTREL_TEST_TIME_SCALE", "0.05");
    fs::create_directories(inside_);
    fs::create_directories(outside_);
    std::ofstream(inside_ / "open.txt") << "inside words\n";
    std::ofstream(outside_ / "secret.txt") << "outside secret\n";
    fs::create_symlink(outside_ / "secret.txt", inside_ / "link.txt");
  }

  ProcessResult run(std::string script, bool confined) {
    ProcessSpec spec;
    spec.program = "/bin/sh";
    spec.arguments = {"-c", std::move(script)};
    spec.environment = {{"PATH", "/usr/bin:/bin"}};
    spec.working_dir = inside_;
    if (confined) spec.confinement = ProcessConfinement{.readable = {inside_}};
    auto result = run_process(spec);
    EXPECT_TRUE(result) << result.error();
    return result.value_or(ProcessResult{});
  }

  ostrel::test::TempHome home_;
  fs::path inside_ = home_.path() / "inside";
  fs::path outside_ = home_.path() / "outside";
};

TEST_F(LandlockConfinement, ReadsOnlyTheReadableFoldersAndTheSystem) {
  struct Case {
    std::string script;
    std::string unconfined_output;  // what the command prints when free
    bool confined_reads;
  };
  const std::string secret = (outside_ / "secret.txt").string();
  const std::vector<Case> cases{
      {"cat open.txt", "inside words", true},
      {"cat " + secret, "outside secret", false},
      {"cat link.txt", "outside secret", false},
      {"cat /etc/passwd", "root:", false},
      {"cat /proc/self/environ | tr '\\0' '\\n'", "PATH=", false},
      {"cat /proc/1/status", "Name:", false},
      {"ls /usr/bin", "sh", true},
  };
  for (const auto& c : cases) {
    EXPECT_NE(run(c.script, false).stdout_text.find(c.unconfined_output), std::string::npos) << c.script;
    auto confined = run(c.script, true);
    EXPECT_EQ(confined.stdout_text.find(c.unconfined_output) != std::string::npos, c.confined_reads)
        << c.script << ": " << confined.stdout_text << confined.stderr_text;
  }
}

TEST_F(LandlockConfinement, WritesOnlyToDevNullAndItsOwnOutput) {
  auto confined = run("echo dropped > /dev/null && echo kept && echo x > made.txt; mkdir made; rm open.txt", true);
  EXPECT_EQ(confined.stdout_text, "kept\n") << confined.stderr_text;
  EXPECT_FALSE(fs::exists(inside_ / "made.txt"));
  EXPECT_FALSE(fs::exists(inside_ / "made"));
  EXPECT_TRUE(fs::exists(inside_ / "open.txt"));

  run("echo x > made.txt", false);
  EXPECT_TRUE(fs::exists(inside_ / "made.txt"));
}

TEST_F(LandlockConfinement, CannotConnectOverTcp) {
  if (landlock_abi_version() < 4) GTEST_SKIP() << "this kernel's Landlock ABI cannot refuse TCP connections";
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.get(), 4), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  const auto script = "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(ntohs(address.sin_port)) + " && echo connected";

  ProcessSpec spec;
  spec.program = "/bin/bash";
  spec.arguments = {"-c", script};
  spec.environment = {{"PATH", "/usr/bin:/bin"}};
  spec.working_dir = inside_;
  auto free_run = run_process(spec);
  ASSERT_TRUE(free_run) << free_run.error();
  EXPECT_EQ(free_run->stdout_text, "connected\n") << free_run->stderr_text;

  spec.confinement = ProcessConfinement{.readable = {inside_}};
  auto confined = run_process(spec);
  ASSERT_TRUE(confined) << confined.error();
  EXPECT_EQ(confined->stdout_text, "");
  EXPECT_NE(confined->status.exit_code, 0);
}

TEST_F(LandlockConfinement, AProgramOutsideTheSystemFoldersStillStarts) {
  fs::copy_file("/bin/cat", inside_ / "mycat");
  fs::permissions(inside_ / "mycat", fs::perms::owner_all);
  ProcessSpec spec;
  spec.program = "./mycat";
  spec.arguments = {"open.txt"};
  spec.working_dir = inside_;
  spec.confinement = ProcessConfinement{.readable = {inside_ / "open.txt"}};
  auto result = run_process(spec);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->stdout_text, "inside words\n") << result->stderr_text;
}

}  // namespace
