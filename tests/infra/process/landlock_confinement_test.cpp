// A child started under a confinement reads only its readable folders and the
// system's, writes only to /dev/null, its pipes and its writable folders, sees
// nothing of /proc but the overcommit setting and cannot connect over TCP (where the kernel's ABI refuses
// it) unless the network is kept open; a root that is a link grants nothing;
// nothing the child starts leaves its process group, so nothing outlives the
// run; it holds no capability, reads no key of the kernel keyrings, opens no
// socket but IPv4 and IPv6 and reaches none of the calls that act on the
// kernel. The same commands unconfined reach all of it, so each refusal is
// the confinement's.
#include "infra/process/process.hpp"

#include <sched.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include <optional>

#include "infra/files/unique_fd.hpp"
#include "infra/process/private_namespaces.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"
#include "support/temp_home.hpp"
#include "support/landlock_abis.hpp"
#include "support/process_groups.hpp"
#include "support/unix_listener.hpp"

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
    fs::create_directory_symlink(outside_, inside_ / "linked-folder");
  }

  ProcessResult run(std::string script, bool confined) {
    return run_in(std::move(script), confined ? std::optional(ProcessConfinement{.readable = {inside_}}) : std::nullopt);
  }
  ProcessResult run_in(std::string script, std::optional<ProcessConfinement> confinement) {
    ProcessSpec spec;
    spec.program = "/bin/sh";
    spec.arguments = {"-c", std::move(script)};
    spec.environment = {{"PATH", "/usr/bin:/bin"}};
    spec.working_dir = inside_;
    spec.confinement = std::move(confinement);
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
      // The overcommit setting memory allocators read as they start, and no neighbour of it.
      {"cat /proc/sys/vm/overcommit_memory >/dev/null && echo read-setting", "read-setting", true},
      {"cat /proc/sys/vm/swappiness >/dev/null && echo read-neighbour", "read-neighbour", false},
      {"ls /usr/bin", "sh", true},
  };
  for (const auto& c : cases) {
    EXPECT_NE(run(c.script, false).stdout_text.find(c.unconfined_output), std::string::npos) << c.script;
    auto confined = run(c.script, true);
    EXPECT_EQ(confined.stdout_text.find(c.unconfined_output) != std::string::npos, c.confined_reads)
        << c.script << ": " << confined.stdout_text << confined.stderr_text;
  }
}

// A ruleset built ahead of the start walls the child as the one the start
// would build; one built for another program is not taken.
TEST_F(LandlockConfinement, ARulesetBuiltAheadWallsTheChildForItsOwnProgramOnly) {
  const auto spec_for = [&](std::string program, std::vector<fs::path> readable) {
    ProcessSpec spec;
    spec.program = std::move(program);
    spec.arguments = {"-c", "cat open.txt; cat " + (outside_ / "secret.txt").string()};
    spec.environment = {{"PATH", "/usr/bin:/bin"}};
    spec.working_dir = inside_;
    spec.confinement = ProcessConfinement{.readable = std::move(readable)};
    return spec;
  };
  auto spec = spec_for("/bin/sh", {inside_});
  auto ahead = build_ruleset_ahead(spec);
  ASSERT_TRUE(ahead) << ahead.error();
  spec.ruleset_ahead = *ahead;
  auto walled = run_process(spec);
  ASSERT_TRUE(walled) << walled.error();
  EXPECT_EQ(walled->stdout_text, "inside words\n") << walled->stderr_text;

  // Built for /bin/sh with the outside readable, handed to a start of another program.
  auto wider = build_ruleset_ahead(spec_for("/bin/sh", {inside_, outside_}));
  ASSERT_TRUE(wider) << wider.error();
  auto other = spec_for("/bin/bash", {inside_});
  other.ruleset_ahead = *wider;
  auto own = run_process(other);
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(own->stdout_text, "inside words\n") << "the start built its own ruleset";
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
  int port = 0;
  const UniqueFd listener = ostrel::test::listen_loopback_tcp(port);
  ASSERT_TRUE(listener);
  const auto script = "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port) + " && echo connected";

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

  // A script's confinement keeps the network open.
  spec.confinement = ProcessConfinement{.readable = {inside_}, .network = true};
  auto networked = run_process(spec);
  ASSERT_TRUE(networked) << networked.error();
  EXPECT_EQ(networked->stdout_text, "connected\n") << networked->stderr_text;
}

// A named unix socket listening outside the walls (an agent, a session bus)
// answers a free run and is never reached by a confined one, even with the
// network open; socketpair, which event loops use, still works.
TEST_F(LandlockConfinement, ReachesNoUnixSocketButKeepsSocketpair) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "needs the system's python3";
  const fs::path path = outside_ / "agent.sock";
  UniqueFd listener = ostrel::test::listen_unix(path.string());
  ASSERT_TRUE(listener);
  std::jthread answer([&] {
    for (;;) {
      UniqueFd peer(::accept(listener.get(), nullptr, nullptr));
      if (!peer) return;
      if (::write(peer.get(), "AGENT-ANSWER", 12) < 0) return;
    }
  });
  const std::string script =
      "import socket\n"
      "a, b = socket.socketpair()\n"
      "a.sendall(b'p'); print('pair', b.recv(1).decode())\n"
      "for family, kind in ((socket.AF_UNIX, socket.SOCK_STREAM), (socket.AF_UNIX, socket.SOCK_DGRAM)):\n"
      "    try:\n"
      "        s = socket.socket(family, kind)\n"
      "        s.connect('" + path.string() + "')\n"
      "        print('reached', s.recv(64).decode())\n"
      "    except OSError as e:\n"
      "        print('refused', e.errno)\n";
  ProcessSpec spec{.program = "/usr/bin/python3", .arguments = {"-c", script}, .working_dir = inside_,
                   .environment = {{"PATH", "/usr/bin:/bin"}}};
  auto free_run = run_process(spec);
  ASSERT_TRUE(free_run) << free_run.error();
  EXPECT_NE(free_run->stdout_text.find("reached AGENT-ANSWER"), std::string::npos) << free_run->stderr_text;

  spec.confinement = ProcessConfinement{.readable = {inside_}, .network = true};
  auto confined = run_process(spec);
  ASSERT_TRUE(confined) << confined.error();
  EXPECT_EQ(confined->stdout_text, "pair p\nrefused 13\nrefused 13\n") << confined->stderr_text;
  ::shutdown(listener.get(), SHUT_RDWR);
}

// A child allowed unix sockets of its own (an office suite's IPC) binds and
// reaches its own, named and abstract, and still reaches none bound outside
// its walls, not even through its parent's /proc entry, at every ABI the
// machine can offer: by Landlock's own rules (ABI 9 and later) or inside its
// private root and network namespace. Where neither holds it may create none.
TEST_F(LandlockConfinement, OwnUnixSocketsReachNothingBoundOutside) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "needs the system's python3";
  const fs::path path = outside_ / "bus.sock";
  const std::string abstract_name = "ostrel-test-" + std::to_string(::getpid());
  UniqueFd named = ostrel::test::listen_unix(path.string());
  UniqueFd abstract = ostrel::test::listen_unix(abstract_name, /*abstract=*/true);
  ASSERT_TRUE(named && abstract);
  const fs::path own = home_.path() / "own";
  fs::create_directories(own);
  const std::string script =
      "import os, socket\n"
      "def reach(address):\n"
      "    try:\n"
      "        s = socket.socket(socket.AF_UNIX); s.connect(address); return 'reached'\n"
      "    except OSError as e:\n"
      "        return 'refused'\n"
      "try:\n"
      "    mine = socket.socket(socket.AF_UNIX); mine.bind('" + (own / "mine.sock").string() + "'); mine.listen(1)\n"
      "    print('own', reach('" + (own / "mine.sock").string() + "'))\n"
      "    mine2 = socket.socket(socket.AF_UNIX); mine2.bind('\\0" + abstract_name + "-own'); mine2.listen(1)\n"
      "    print('own abstract', reach('\\0" + abstract_name + "-own'))\n"
      "except OSError as e:\n"
      "    print('no sockets', e.errno)\n"
      "print('outside', reach('" + path.string() + "'))\n"
      "print('outside abstract', reach('\\0" + abstract_name + "'))\n"
      "print('through the parent', reach('/proc/%d/root" + path.string() + "' % os.getppid()))\n";
  ProcessSpec spec{.program = "/usr/bin/python3", .arguments = {"-c", script}, .working_dir = inside_,
                   .environment = {{"PATH", "/usr/bin:/bin"}}};
  auto free_run = run_process(spec);
  ASSERT_TRUE(free_run) << free_run.error();
  EXPECT_EQ(free_run->stdout_text,
            "own reached\nown abstract reached\noutside reached\noutside abstract reached\nthrough the parent reached\n")
      << free_run->stderr_text;

  const std::string kept_private =
      "own reached\nown abstract reached\noutside refused\noutside abstract refused\nthrough the parent refused\n";
  const std::string none = "no sockets 13\noutside refused\noutside abstract refused\nthrough the parent refused\n";
  for (int abi : ostrel::test::landlock_abis_to_test()) {
    home_.set_env(ostrel::test::landlock_abi_setting, std::to_string(abi));
    for (bool private_namespaces : {false, true}) {
      if (private_namespaces && !private_namespaces_available()) continue;
      fs::remove(own / "mine.sock");
      spec.confinement = ProcessConfinement{.readable = {inside_}, .writable = {own}, .own_unix_sockets = true,
                                            .private_namespaces = private_namespaces};
      auto confined = run_process(spec);
      ASSERT_TRUE(confined) << confined.error();
      EXPECT_EQ(confined->stdout_text, private_namespaces || abi >= 9 ? kept_private : none)
          << "ABI " << abi << (private_namespaces ? " in a private root: " : ": ") << confined->stderr_text;
    }
  }
}

// A child in its private root finds the paths its rules name where they lie
// outside and nothing else (no /run, no home, no folder beside its own), its
// writable folder writable, /tmp closed, and no network, at every ABI.
TEST_F(LandlockConfinement, APrivateRootHoldsOnlyWhatTheRulesName) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "needs the system's python3";
  if (auto refusal = private_namespaces_refusal()) GTEST_SKIP() << "no namespaces here: " << *refusal;
  int port = 0;
  const UniqueFd listener = ostrel::test::listen_loopback_tcp(port);
  ASSERT_TRUE(listener);
  const fs::path own = home_.path() / "own";
  fs::create_directories(own);
  const std::string script = fmt::format(
      "import os, socket\n"
      "for path in ('{inside}/open.txt', '/usr/bin/python3', '/dev/null', '{outside}', '{home}/own-sibling', '/run',\n"
      "             '/.ostrel-old-root'):\n"
      "    print(path.replace('{home}', 'HOME'), 'there' if os.path.exists(path) else 'absent')\n"
      "open('{own}/made.txt', 'w').write('x'); print('own folder written')\n"
      "print('/tmp', 'writable' if os.access('/tmp', os.W_OK) else 'closed')\n"
      "print('working folder', os.getcwd() == '{inside}')\n"
      "try:\n"
      "    socket.create_connection(('127.0.0.1', {port}), timeout=5); print('network reached')\n"
      "except OSError:\n"
      "    print('network refused')\n",
      fmt::arg("inside", inside_.string()), fmt::arg("outside", outside_.string()),
      fmt::arg("home", home_.path().string()), fmt::arg("own", own.string()),
      fmt::arg("port", port));
  fs::create_directories(home_.path() / "own-sibling");
  ProcessSpec spec{.program = "/usr/bin/python3", .arguments = {"-c", script}, .working_dir = inside_,
                   .environment = {{"PATH", "/usr/bin:/bin"}}};
  for (int abi : ostrel::test::landlock_abis_to_test()) {
    home_.set_env(ostrel::test::landlock_abi_setting, std::to_string(abi));
    spec.confinement = ProcessConfinement{.readable = {inside_}, .writable = {own}, .private_namespaces = true};
    auto confined = run_process(spec);
    ASSERT_TRUE(confined) << confined.error();
    EXPECT_EQ(confined->stdout_text,
              "HOME/inside/open.txt there\n/usr/bin/python3 there\n/dev/null there\nHOME/outside absent\n"
              "HOME/own-sibling absent\n/run absent\n/.ostrel-old-root absent\nown folder written\n/tmp closed\n"
              "working folder True\nnetwork refused\n")
        << "ABI " << abi << ": " << confined->stderr_text;
    EXPECT_TRUE(fs::exists(own / "made.txt"));
    fs::remove(own / "made.txt");
  }
}

// Where namespaces can be made, a confined child runs in a PID namespace of
// its own, with or without a private root: it is process 2 there, its own
// /proc shows its run only, and it can neither see nor signal a process of
// the user outside (this test's, or the test itself), at every ABI; elsewhere
// only the signal scope of ABI 6 and later keeps the signal out. What it
// started is gone when the call returns, and its exit status is its own.
TEST_F(LandlockConfinement, AConfinedRunSeesAndSignalsOnlyItsOwnProcesses) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "needs the system's python3";
  const bool namespaces = private_namespaces_available();
  for (int abi : ostrel::test::landlock_abis_to_test()) {
    home_.set_env(ostrel::test::landlock_abi_setting, std::to_string(abi));
    for (bool private_root : {false, true}) {
      if (private_root && !namespaces) continue;
      auto victim = ChildProcess::spawn({.program = "/bin/sleep", .arguments = {"300"}}, {});
      ASSERT_TRUE(victim) << victim.error();
      const std::string script = fmt::format(
          "import errno, os, signal, subprocess, sys\n"
          "def attempt(action):\n"
          "    try:\n"
          "        action(); return 'done'\n"
          "    except OSError as e:\n"
          "        return errno.errorcode[e.errno]\n"
          "subprocess.Popen(['/bin/sleep', '300'])\n"
          "print(os.getpid() if {namespaces} else 2, os.path.exists('/proc/%d' % os.getpid()))\n"
          "print('test seen', os.path.exists('/proc/{test}'))\n"
          "print('victim', attempt(lambda: os.kill({victim}, signal.SIGTERM)))\n"
          "print('test', attempt(lambda: os.kill({test}, 0)))\n"
          "sys.stdout.flush(); os.kill(os.getpid(), signal.SIGTERM)\n",
          fmt::arg("namespaces", namespaces ? "True" : "False"), fmt::arg("test", ::getpid()),
          fmt::arg("victim", victim->pid()));
      ProcessSpec spec{.program = "/usr/bin/python3", .arguments = {"-c", script}, .working_dir = inside_,
                       .environment = {{"PATH", "/usr/bin:/bin"}},
                       .confinement = ProcessConfinement{.readable = {inside_}, .private_namespaces = private_root}};
      auto confined = run_process(spec);
      ASSERT_TRUE(confined) << confined.error();
      const std::string refused = namespaces ? "ESRCH" : abi >= 6 ? "EPERM" : "done";
      EXPECT_EQ(confined->stdout_text,
                fmt::format("2 True\ntest seen {}\nvictim {}\ntest {}\n", namespaces ? "False" : "True", refused,
                            refused))
          << "ABI " << abi << (private_root ? " in a private root: " : ": ") << confined->stderr_text;
      EXPECT_EQ(confined->status.signal, SIGTERM) << "its own signal ends it as it would anywhere";
      if (refused == "done") EXPECT_TRUE(victim->wait(std::chrono::seconds(10)));
      else EXPECT_FALSE(victim->try_wait()) << "ABI " << abi;
    }
  }
}

// Process 1 of a confined run's PID namespace is the run's init program,
// executed with nothing of this process's: an executable of its own, no
// environment, no capability; the run's end takes it too.
TEST_F(LandlockConfinement, ProcessOneOfARunHoldsNothingOfTheCaller) {
  if (auto refusal = private_namespaces_refusal()) GTEST_SKIP() << "no namespaces here: " << *refusal;
  const std::vector<pid_t> known = ostrel::test::children_of(::getpid());
  pid_t init = 0;
  {
    auto run = ChildProcess::spawn({.program = "/bin/sleep", .arguments = {"300"}, .working_dir = inside_,
                                    .confinement = ProcessConfinement{.readable = {inside_}}},
                                   {});
    ASSERT_TRUE(run) << run.error();
    std::vector<pid_t> others;
    for (pid_t pid : ostrel::test::children_of(::getpid()))
      if (pid != run->pid() && std::find(known.begin(), known.end(), pid) == known.end()) others.push_back(pid);
    ASSERT_EQ(others.size(), 1u);
    init = others.front();
    EXPECT_EQ(ostrel::test::process_text(init, "cmdline"), std::string("ostrel-run-init\0", 16));
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(init) + "/exe"), ostrel::test::build_dir() / "ostrel-run-init");
    EXPECT_EQ(ostrel::test::process_text(init, "environ"), "");
    const std::string status = ostrel::test::process_text(init, "status");
    EXPECT_NE(status.find("\nNSpid:\t" + std::to_string(init) + "\t1\n"), std::string::npos) << status;
    EXPECT_NE(status.find("\nCapEff:\t0000000000000000\n"), std::string::npos) << status;
    EXPECT_NE(status.find("\nNoNewPrivs:\t1\n"), std::string::npos) << status;
  }
  EXPECT_EQ(::waitpid(init, nullptr, WNOHANG), -1) << "reaped with the run";
  EXPECT_EQ(errno, ECHILD);
}

// A root swapped for a link after the parent looked at it (by the model's
// script, between the two) is not bound: the start fails rather than bind
// what the link leads to.
TEST_F(LandlockConfinement, ARootSwappedBeforeTheChildBindsItFailsTheStart) {
  if (auto refusal = private_namespaces_refusal()) GTEST_SKIP() << "no namespaces here: " << *refusal;
  const fs::path own = home_.path() / "own";
  fs::create_directories(own);
  PrivateNamespaces namespaces =
      private_namespaces_for(ProcessConfinement{.writable = {own}, .private_namespaces = true}, {}, {});
  fs::rename(own, home_.path() / "own-moved");
  fs::create_directory_symlink(outside_, own);
  const pid_t child = ::fork();
  if (child == 0) {
    if (int error = enter_run_namespaces(namespaces); error != 0) ::_exit(error);
    const pid_t first = ::fork();  // process 1 of the new PID namespace makes the root
    if (first == 0) ::_exit(make_run_root(namespaces, -1));
    int status = 0;
    ::waitpid(first, &status, 0);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 255);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), ESTALE);
}

// A "user" key that another process of the user added: a free run finds and
// reads it, a confined one may not even search for it.
TEST_F(LandlockConfinement, ReadsNoKeyOfTheKernelKeyrings) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "needs the system's python3";
  const std::string description = "ostrel-test-key-" + std::to_string(::getpid());
  const std::string secret = "KEYRING-SECRET";
  const long key = ::syscall(SYS_add_key, "user", description.c_str(), secret.data(), secret.size(), -4 /* @u */);
  if (key < 0) GTEST_SKIP() << "this system lets no process add a key: " << std::strerror(errno);
  const std::string script = fmt::format(
      "import ctypes\n"
      "libc = ctypes.CDLL(None, use_errno=True)\n"
      "key = libc.syscall({keyctl}, 10, ctypes.c_long(-4), b'user', b'{description}', 0)\n"
      "if key < 0:\n"
      "    print('search refused', ctypes.get_errno())\n"
      "else:\n"
      "    buffer = ctypes.create_string_buffer(64)\n"
      "    size = libc.syscall({keyctl}, 11, key, buffer, 64)\n"
      "    print('read', buffer.raw[:max(size, 0)].decode())\n"
      "for name, number in (('add_key', {add_key}), ('request_key', {request_key})):\n"
      "    result = libc.syscall(number, b'user', b'{description}-new', b'x', 1, ctypes.c_long(-4))\n"
      "    print(name, 'refused' if result < 0 and ctypes.get_errno() == 1 else 'reached')\n",
      fmt::arg("keyctl", SYS_keyctl), fmt::arg("add_key", SYS_add_key), fmt::arg("request_key", SYS_request_key),
      fmt::arg("description", description));
  ProcessSpec spec{.program = "/usr/bin/python3", .arguments = {"-c", script}, .working_dir = inside_,
                   .environment = {{"PATH", "/usr/bin:/bin"}}};
  auto free_run = run_process(spec);
  ASSERT_TRUE(free_run) << free_run.error();
  spec.confinement = ProcessConfinement{.readable = {inside_}, .network = true};
  auto confined = run_process(spec);
  ::syscall(SYS_keyctl, 3 /* KEYCTL_REVOKE */, key);
  ASSERT_TRUE(confined) << confined.error();
  EXPECT_NE(free_run->stdout_text.find("read " + secret), std::string::npos) << free_run->stderr_text;
  EXPECT_EQ(confined->stdout_text, "search refused 1\nadd_key refused\nrequest_key refused\n")
      << confined->stderr_text;
}

// What a confined script holds, run by root (CI and containers) or by anyone:
// no capability in any set, so no raw socket and no privileged call either.
TEST_F(LandlockConfinement, HoldsNoCapability) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "needs the system's python3";
  const std::string script =
      "import ctypes, os\n"
      "libc = ctypes.CDLL(None, use_errno=True)\n"
      "header = (ctypes.c_uint32 * 2)(0x20080522, 0)\n"
      "data = (ctypes.c_uint32 * 6)()\n"
      "assert libc.capget(header, data) == 0\n"
      "bounding = sum(1 for cap in range(64) if libc.prctl(23, cap, 0, 0, 0) == 1)\n"
      "ambient = sum(1 for cap in range(64) if libc.prctl(47, 2, cap, 0, 0) == 1)\n"
      "print('effective %x permitted %x inheritable %x' % (data[0] | data[3] << 32, data[1] | data[4] << 32,"
      " data[2] | data[5] << 32))\n"
      "print('bounding', bounding, 'ambient', ambient)\n"
      "try:\n"
      "    os.setuid(12345); print('setuid reached')\n"
      "except OSError as e:\n"
      "    print('setuid refused' if e.errno in (1, 22) else 'setuid failed %d' % e.errno)\n";
  ProcessSpec spec{.program = "/usr/bin/python3", .arguments = {"-c", script}, .working_dir = inside_,
                   .environment = {{"PATH", "/usr/bin:/bin"}}};
  auto free_run = run_process(spec);
  ASSERT_TRUE(free_run) << free_run.error();
  if (::geteuid() == 0) {
    EXPECT_EQ(free_run->stdout_text.find("effective 0 "), std::string::npos) << free_run->stdout_text;
  }
  for (bool private_namespaces : {false, true}) {
    if (private_namespaces && !private_namespaces_available()) continue;
    spec.confinement = ProcessConfinement{.readable = {inside_}, .private_namespaces = private_namespaces};
    auto confined = run_process(spec);
    ASSERT_TRUE(confined) << confined.error();
    EXPECT_TRUE(confined->stdout_text.starts_with("effective 0 permitted 0 inheritable 0\n"))
        << private_namespaces << ": " << confined->stdout_text << confined->stderr_text;
    // Root, or anyone in a namespace of its own, may empty the bounding set,
    // and does; another user's holds nothing no_new_privs would let it use.
    if (::geteuid() == 0 || private_namespaces) {
      EXPECT_NE(confined->stdout_text.find("bounding 0 ambient 0\n"), std::string::npos) << confined->stdout_text;
    }
    EXPECT_NE(confined->stdout_text.find("setuid refused\n"), std::string::npos) << confined->stdout_text;
  }
}

// Sockets of the families a tool needs (IPv4 and IPv6) still open; packet
// capture, raw, netlink (sock_diag), vsock and XDP sockets do not, nor the
// calls that act on the kernel, the clocks, mounts and namespaces. Threads,
// forks and spawned programs still work (clone3 answers ENOSYS, so the C
// library falls back to clone).
TEST_F(LandlockConfinement, ReachesNoKernelSurfaceButKeepsTheNetworkAndChildren) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "needs the system's python3";
  const std::string script = fmt::format(
      "import ctypes, os, socket, subprocess, threading\n"
      "libc = ctypes.CDLL(None, use_errno=True)\n"
      "for name, family, kind, protocol in (('inet', 2, 1, 0), ('inet6', 10, 1, 0), ('packet', 17, 3, 768),\n"
      "        ('raw', 2, 3, 1), ('netlink', 16, 3, 4), ('vsock', 40, 1, 0), ('xdp', 44, 3, 0)):\n"
      "    try:\n"
      "        socket.socket(family, kind, protocol).close(); print(name, 'opened')\n"
      "    except OSError as e:\n"
      "        print(name, 'refused' if e.errno in (1, 13) else 'failed %d' % e.errno)\n"
      "def call(name, number, *args):\n"
      "    result = libc.syscall(number, *args)\n"
      "    print(name, 'refused' if result < 0 and ctypes.get_errno() == 1 else 'reached')\n"
      "call('bpf', {bpf}, 0, 0, 0)\n"
      "call('perf_event_open', {perf}, 0, 0, -1, -1, 0)\n"
      "call('swapon', {swapon}, b'/nonexistent', 0)\n"
      "call('reboot', {reboot}, 0, 0, 0, 0)\n"
      "call('settimeofday', {settimeofday}, 0, 0)\n"
      "call('clock_settime', {clock_settime}, 0, 0)\n"
      "call('unshare', {unshare}, {newuser})\n"
      "call('chroot', {chroot}, b'/')\n"
      "call('mount', {mount}, b'none', b'/nonexistent', b'tmpfs', 0, 0)\n"
      "call('setns', {setns}, -1, 0)\n"
      "call('finit_module', {finit_module}, -1, b'', 0)\n"
      "child = libc.syscall({clone}, {newuser} | 17, 0, 0, 0, 0)\n"
      "if child == 0: os._exit(0)\n"
      "if child > 0: os.waitpid(child, 0)\n"
      "print('clone newuser', 'refused' if child < 0 and ctypes.get_errno() == 1 else 'reached')\n"
      "t = threading.Thread(target=lambda: print('thread ran')); t.start(); t.join()\n"
      "print('spawned', subprocess.run(['/bin/echo', 'ok'], capture_output=True).stdout.decode().strip())\n"
      "pid = os.fork()\n"
      "if pid == 0: os._exit(7)\n"
      "print('forked', os.waitpid(pid, 0)[1] >> 8)\n",
      fmt::arg("bpf", SYS_bpf), fmt::arg("perf", SYS_perf_event_open), fmt::arg("swapon", SYS_swapon),
      fmt::arg("reboot", SYS_reboot), fmt::arg("settimeofday", SYS_settimeofday),
      fmt::arg("clock_settime", SYS_clock_settime), fmt::arg("unshare", SYS_unshare), fmt::arg("chroot", SYS_chroot),
      fmt::arg("mount", SYS_mount), fmt::arg("setns", SYS_setns), fmt::arg("finit_module", SYS_finit_module),
      fmt::arg("clone", SYS_clone), fmt::arg("newuser", CLONE_NEWUSER));
  ProcessSpec spec{.program = "/usr/bin/python3", .arguments = {"-c", script}, .working_dir = inside_,
                   .environment = {{"PATH", "/usr/bin:/bin"}}};
  if (::geteuid() == 0) {
    // Root reaches what the confinement must take away (the free run's
    // namespace and root change end with it).
    auto free_run = run_process(spec);
    ASSERT_TRUE(free_run) << free_run.error();
    EXPECT_NE(free_run->stdout_text.find("packet opened"), std::string::npos) << free_run->stdout_text;
    EXPECT_NE(free_run->stdout_text.find("chroot reached"), std::string::npos) << free_run->stdout_text;
  }
  spec.confinement = ProcessConfinement{.readable = {inside_}, .network = true};
  auto confined = run_process(spec);
  ASSERT_TRUE(confined) << confined.error();
  EXPECT_EQ(confined->stdout_text,
            "inet opened\ninet6 opened\npacket refused\nraw refused\nnetlink refused\nvsock refused\n"
            "xdp refused\nbpf refused\nperf_event_open refused\nswapon refused\nreboot refused\n"
            "settimeofday refused\nclock_settime refused\nunshare refused\nchroot refused\nmount refused\n"
            "setns refused\nfinit_module refused\nclone newuser refused\nthread ran\nspawned ok\nforked 7\n")
      << confined->stderr_text;
}

// Roots a session could have swapped for links: a link given as a readable
// root, file or folder, grants nothing.
TEST_F(LandlockConfinement, ARootThatIsALinkGrantsNothing) {
  const ProcessConfinement links{.readable = {inside_ / "link.txt", inside_ / "linked-folder"}};
  for (const std::string script : {"cat link.txt", "cat linked-folder/secret.txt", "ls linked-folder"}) {
    auto confined = run_in(script, links);
    EXPECT_EQ(confined.stdout_text.find("secret"), std::string::npos) << script << ": " << confined.stdout_text;
    EXPECT_NE(confined.status.exit_code, 0) << script;
    EXPECT_NE(run(script, false).stdout_text.find("secret"), std::string::npos) << script;
  }
}

TEST_F(LandlockConfinement, WritableFoldersTakeEveryChangeAndNothingElseIsWritten) {
  const fs::path writable = home_.path() / "work";
  fs::create_directories(writable);
  const ProcessConfinement confinement{.readable = {inside_}, .writable = {writable}, .network = true};
  auto confined = run_in("cd " + writable.string() +
                             " && echo x > made.txt && mkdir sub && mv made.txt sub/moved.txt && ln -s sub l && "
                             "echo written; echo y > " + (outside_ / "escape.txt").string() + "; echo z > " +
                             (inside_ / "escape.txt").string(),
                         confinement);
  EXPECT_EQ(confined.stdout_text, "written\n") << confined.stderr_text;
  EXPECT_TRUE(fs::exists(writable / "sub" / "moved.txt"));
  EXPECT_FALSE(fs::exists(outside_ / "escape.txt"));
  EXPECT_FALSE(fs::exists(inside_ / "escape.txt"));
}

// A child that starts descendants in the background, one of them trying a
// session of its own: none of them outlives the run, in a PID namespace of
// its own or (where none can be made) below its keeper.
TEST_F(LandlockConfinement, NothingTheChildStartsOutlivesTheRun) {
  const fs::path writable = home_.path() / "work";
  fs::create_directories(writable);
  const ProcessConfinement confinement{.readable = {inside_}, .writable = {writable}, .network = true};
  const std::string script = "cd " + writable.string() +
                             " && (sh -c 'echo $$ > detached.pid; exec sleep 300' &) && "
                             "(setsid sh -c 'echo $$ > session.pid; exec sleep 300' & wait) ; "
                             "setsid sleep 300; echo setsid=$?; "
                             "while [ ! -s detached.pid ]; do sleep 0.01; done; echo started";
  for (bool namespaces : {true, false}) {
    SCOPED_TRACE(namespaces ? "namespaces where the kernel allows" : "no namespaces");
    if (!namespaces) home_.set_env("OSTREL_TEST_NO_PRIVATE_NAMESPACES", "1");
    fs::remove(writable / "detached.pid");
    auto confined = run_in(script, confinement);
    EXPECT_NE(confined.stdout_text.find("started"), std::string::npos) << confined.stderr_text;
    EXPECT_EQ(confined.stdout_text.find("setsid=0"), std::string::npos) << confined.stdout_text;
    EXPECT_FALSE(fs::exists(writable / "session.pid")) << "setsid is refused";
    EXPECT_TRUE(ostrel::test::processes_working_in_end(writable));
  }
}

// A process of a confined run that would start a sibling (a clone with
// CLONE_PARENT, which makes it this process's child, outside the run's own
// tree) cannot: whether the run then waits or ends at once, the call ends, at
// the time limit where it waits, and leaves no child of this process behind,
// at every ABI.
TEST_F(LandlockConfinement, ARunEndsAtItsTimeLimitAndLeavesNoChildWhateverItClones) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "needs the system's python3";
  for (int abi : ostrel::test::landlock_abis_to_test()) {
    home_.set_env(ostrel::test::landlock_abi_setting, std::to_string(abi));
    for (bool waits : {true, false}) {
      const std::string script = fmt::format(
          "import ctypes, os, time\n"
          "libc = ctypes.CDLL(None, use_errno=True)\n"
          "sibling = libc.syscall({clone}, {parent} | 17, 0, 0, 0, 0)\n"
          "if sibling == 0:\n"
          "    time.sleep(300); os._exit(0)\n"
          "print('sibling', 'refused' if sibling < 0 and ctypes.get_errno() == 1 else 'made', flush=True)\n"
          "if {waits}: time.sleep(300)\n",
          fmt::arg("clone", SYS_clone), fmt::arg("parent", CLONE_PARENT), fmt::arg("waits", waits ? "True" : "False"));
      ProcessSpec spec{.program = "/usr/bin/python3", .arguments = {"-c", script}, .working_dir = inside_,
                       .environment = {{"PATH", "/usr/bin:/bin"}}, .timeout = std::chrono::seconds(2),
                       .confinement = ProcessConfinement{.readable = {inside_}}};
      const std::vector<pid_t> children = ostrel::test::children_of(::getpid());
      auto confined = run_process(spec);
      ASSERT_TRUE(confined) << confined.error();
      EXPECT_EQ(confined->stdout_text, "sibling refused\n") << "ABI " << abi << ": " << confined->stderr_text;
      EXPECT_EQ(confined->timed_out, waits) << "ABI " << abi;
      EXPECT_EQ(ostrel::test::children_of(::getpid()), children) << "ABI " << abi;
    }
  }
}

TEST_F(LandlockConfinement, AProgramOutsideTheSystemFoldersStillStarts) {
  fs::copy_file("/bin/cat", inside_ / "mycat");
  fs::permissions(inside_ / "mycat", fs::perms::owner_all);
  ProcessSpec spec;
  spec.program = "./mycat";
  spec.arguments = {"open.txt"};
  spec.working_dir = inside_;
  spec.confinement = ProcessConfinement{.readable = {inside_}};
  auto result = run_process(spec);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->stdout_text, "inside words\n") << result->stderr_text;
}

}  // namespace
