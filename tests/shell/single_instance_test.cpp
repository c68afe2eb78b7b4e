/*
 * Plays several launches of the program inside one process, over real Unix sockets in a temporary
 * home. The folder tests check where the socket folder goes and who may open it. The socket tests
 * then claim that folder with claim_primary, send later launches through hands_over, and compare
 * what the listener's handler stored in a Received. Launches made before serve() must be kept and
 * delivered by it, so claim, launch and serve may come in that order.
 */
#include "shell/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "support/temp_home.hpp"

using namespace ostrel::shell;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Uses lstat, so a link would show its own mode and not that of its target. The mask drops the
// file type bits and keeps the rest, which lets a private folder compare equal to plain 0700.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The root must exist before it is used: fs::canonical, which the fallback test applies to it,
// throws on a missing path.
fs::path make_root(const ostrel::test::TempHome& home) {
  fs::create_directories(home.user_data_root());
  return home.user_data_root();
}

// The struct starts zeroed and the copy leaves the last byte alone, so the path stays terminated.
// It has to fit, which on Linux means at most 107 characters.
sockaddr_un address_of(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  return address;
}

// Collects the launches a listener hands over.
struct Received {
  // Guards launches, since the handler may run on another thread than the test that reads them.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<LaunchRequest> launches;

  // The handler keeps a bare pointer to this object, so no launch may be delivered after the
  // Received is gone.
  InstanceListener::Handler handler() {
    return [this](LaunchRequest launch) {
      std::lock_guard lock(mutex);
      launches.push_back(std::move(launch));
      changed.notify_all();
    };
  }
  // Copies under the lock, so callers can compare the result without holding it. Calling this with
  // the mutex already held would deadlock, as std::mutex is not recursive.
  std::vector<std::vector<std::string>> arguments() {
    std::lock_guard lock(mutex);
    std::vector<std::vector<std::string>> all;
    for (const auto& launch : launches) all.push_back(launch.arguments);
    return all;
  }
};

// Throws on a failed claim and on a handover alike, which gtest reports as a failure of the
// calling test, so callers use the listener unchecked. The arguments given here belong to the
// running instance itself and are not expected in its handler.
std::unique_ptr<InstanceListener> claim_primary(const fs::path& dir) {
  auto claim = claim_single_instance(dir, {{"first"}, "/"});
  if (!claim) throw std::runtime_error(claim.error());
  auto* listener = std::get_if<std::unique_ptr<InstanceListener>>(&*claim);
  if (!listener) throw std::runtime_error("expected to become the running instance");
  return std::move(*listener);
}

// False covers a failed claim as well as one that became the running instance; in the second case
// the new listener is destroyed on return.
bool hands_over(const fs::path& dir, LaunchRequest launch) {
  auto claim = claim_single_instance(dir, launch);
  return claim && std::holds_alternative<HandedOver>(*claim);
}

TEST(SingleInstanceDir, LivesInTheRuntimeFolderKeyedByTheCanonicalRoot) {
  ostrel::test::TempHome home;
  fs::path root = make_root(home);
  auto dir = single_instance_dir(root);
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(dir->parent_path(), home.runtime_dir());
  EXPECT_TRUE(dir->filename().string().starts_with("ostrel-"));
  // The prefix has 7 characters, so the whole name must be 23 long.
  EXPECT_EQ(dir->filename().string().size(), std::string("ostrel-").size() + 16);
  EXPECT_EQ(mode_of(*dir), 0700u);

  // The same root reached through a link shares the folder; another root does not.
  fs::create_directory_symlink(root, home.path() / "linked-root");
  EXPECT_EQ(single_instance_dir(home.path() / "linked-root").value(), *dir);
  fs::create_directories(home.path() / "other-root");
  EXPECT_NE(single_instance_dir(home.path() / "other-root").value(), *dir);
}

TEST(SingleInstanceDir, FallsBackBelowTheRootWhenTheRuntimeFolderIsUnusable) {
  struct Case {
    const char* name;
    // A function and not a fixed string, because the path depends on the TempHome that the loop
    // creates anew for each case.
    std::function<std::string(const ostrel::test::TempHome&)> runtime_dir;
  };
  const Case cases[] = {
      {"empty", [](const auto&) { return std::string(); }},
      {"relative", [](const auto&) { return std::string("run"); }},
      {"missing", [](const auto& h) { return (h.path() / "absent").string(); }},
      {"open to others",
       [](const auto& h) {
         fs::create_directories(h.path() / "shared");
         fs::permissions(h.path() / "shared", fs::perms::all, fs::perm_options::replace);
         return (h.path() / "shared").string();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ostrel::test::TempHome home;
    home.set_env("XDG_RUNTIME_DIR", c.runtime_dir(home));
    fs::path root = make_root(home);
    auto dir = single_instance_dir(root);
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, fs::canonical(root) / ".instance");
    EXPECT_EQ(mode_of(*dir), 0700u);
  }
}

TEST(SingleInstanceDir, NarrowsAnOpenFolderAndRefusesALink) {
  ostrel::test::TempHome home;
  home.set_env("XDG_RUNTIME_DIR", "");
  fs::path root = make_root(home);
  fs::create_directory(root / ".instance");
  fs::permissions(root / ".instance", fs::perms::all, fs::perm_options::replace);
  // The folder already exists with mode 0777, so the call must succeed and also narrow it to 0700.
  ASSERT_TRUE(single_instance_dir(root));
  EXPECT_EQ(mode_of(root / ".instance"), 0700u);

  fs::remove(root / ".instance");
  fs::create_directory(home.path() / "elsewhere");
  // The link points at an ordinary folder, so it is the link itself that must be refused and not a
  // missing target.
  fs::create_directory_symlink(home.path() / "elsewhere", root / ".instance");
  auto refused = single_instance_dir(root);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("not a plain folder"), std::string::npos) << refused.error();
}

TEST(SingleInstance, LaterLaunchesAreHandedToTheRunningOneInOrder) {
  ostrel::test::TempHome home;
  fs::path dir = single_instance_dir(make_root(home)).value();
  auto listener = claim_primary(dir);
  EXPECT_EQ(listener->socket_path(), dir / "instance.sock");
  EXPECT_EQ(mode_of(listener->socket_path()), 0600u);

  // Launches before serve() are acknowledged at once and kept for it.
  ASSERT_TRUE(hands_over(dir, {{"ostrel-desktop://a", "--scheduled-scan"}, "/work/a"}));
  ASSERT_TRUE(hands_over(dir, {{}, "/work/b"}));
  Received received;
  listener->serve(received.handler());
  // Text that must survive the trip byte for byte: a two-byte UTF-8 letter, quotes, and a newline,
  // which is also what ends a message.
  ASSERT_TRUE(hands_over(dir, {{"ostrel-desktop://c", "caf\xc3\xa9 \"quoted\"\nline"}, "/work/c"}));

  // Acknowledged only after the handler returned: nothing to wait for.
  std::lock_guard lock(received.mutex);
  // Entries 0 and 1 were kept from before serve() and entry 2 came in live, so the order is
  // checked across that switch.
  ASSERT_EQ(received.launches.size(), 3u);
  EXPECT_EQ(received.launches[0].arguments, (std::vector<std::string>{"ostrel-desktop://a", "--scheduled-scan"}));
  EXPECT_EQ(received.launches[0].working_dir, "/work/a");
  EXPECT_TRUE(received.launches[1].arguments.empty());
  EXPECT_EQ(received.launches[2].arguments,
            (std::vector<std::string>{"ostrel-desktop://c", "caf\xc3\xa9 \"quoted\"\nline"}));
}

TEST(SingleInstance, ExactlyOneOfManySimultaneousLaunchesRuns) {
  ostrel::test::TempHome home;
  fs::path dir = single_instance_dir(make_root(home)).value();
  constexpr int launches = 8;
  std::vector<std::expected<InstanceClaim, std::string>> claims;
  // Filled up front so that the vector does not grow while threads write to it: each thread
  // assigns its own element. A slot left untouched would fail the check below as an error.
  for (int i = 0; i < launches; ++i) claims.emplace_back(std::unexpected(std::string("not run")));
  {
    // The inner scope matters: the jthread destructors join every thread at its end, before claims
    // is read.
    std::vector<std::jthread> threads;
    for (int i = 0; i < launches; ++i) {
      threads.emplace_back([&, i] { claims[i] = claim_single_instance(dir, {{std::to_string(i)}, "/"}); });
    }
  }
  std::unique_ptr<InstanceListener> running;
  int handed_over = 0;
  for (auto& claim : claims) {
    ASSERT_TRUE(claim) << claim.error();
    if (auto* listener = std::get_if<std::unique_ptr<InstanceListener>>(&*claim)) {
      EXPECT_FALSE(running) << "two launches became the running instance";
      running = std::move(*listener);
    } else {
      EXPECT_TRUE(std::holds_alternative<HandedOver>(*claim));
      ++handed_over;
    }
  }
  ASSERT_TRUE(running);
  EXPECT_EQ(handed_over, launches - 1);
  Received received;
  running->serve(received.handler());
  // Read right after serve(), so the 7 kept launches must have been delivered by the time it
  // returns.
  EXPECT_EQ(received.arguments().size(), static_cast<std::size_t>(launches - 1));
}

TEST(SingleInstance, ASocketLeftByAnEndedInstanceIsReplaced) {
  ostrel::test::TempHome home;
  fs::path dir = single_instance_dir(make_root(home)).value();
  {
    // A socket file with no listener behind it, as a crash leaves it.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = address_of(dir / "instance.sock");
    // Binding creates the socket file and closing the descriptor does not remove it. Without a
    // call to listen, connecting to it is refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
  }
  auto listener = claim_primary(dir);
  Received received;
  listener->serve(received.handler());
  ASSERT_TRUE(hands_over(dir, {{"again"}, "/"}));
  EXPECT_EQ(received.arguments(), (std::vector<std::vector<std::string>>{{"again"}}));

  // Once the running instance stops, its socket is gone and the next launch runs.
  listener->stop();
  EXPECT_FALSE(fs::exists(dir / "instance.sock"));
  // The stopped listener object is still alive here, so stop() alone must have released the claim.
  auto next = claim_primary(dir);
  EXPECT_TRUE(fs::exists(next->socket_path()));
}

TEST(SingleInstance, MalformedMessagesAreDroppedWithoutAcknowledgement) {
  ostrel::test::TempHome home;
  fs::path dir = single_instance_dir(make_root(home)).value();
  auto listener = claim_primary(dir);
  Received received;
  listener->serve(received.handler());

  // In turn: text that is not JSON, an argument that is not a string, a missing working_dir, and
  // an array in place of an object.
  for (std::string message : {std::string("not json\n"), std::string("{\"arguments\":[1],\"working_dir\":\"/\"}\n"),
                              std::string("{\"arguments\":[]}\n"), std::string("[]\n")}) {
    SCOPED_TRACE(message);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = address_of(listener->socket_path());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::send(fd, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
    char answer[64];
    // Zero means the peer closed the stream in order; an answer would give a positive count and a
    // broken connection -1.
    EXPECT_EQ(::recv(fd, answer, sizeof(answer), 0), 0);  // closed, nothing acknowledged
    ::close(fd);
  }
  EXPECT_TRUE(received.arguments().empty());
  ASSERT_TRUE(hands_over(dir, {{"fine"}, "/"}));
  EXPECT_EQ(received.arguments(), (std::vector<std::vector<std::string>>{{"fine"}}));
}

TEST(SingleInstance, SlowPeersNeitherHoldTheListenerNorStayPastTheirTime) {
  ostrel::test::TempHome home;
  fs::path dir = single_instance_dir(make_root(home)).value();
  auto listener = claim_primary(dir);
  Received received;
  listener->serve(received.handler());

  // More same-user peers than the listener reads side by side, each sending one
  // byte at a time and never a whole message.
  std::vector<int> tricklers;
  for (int i = 0; i < 20; ++i) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = address_of(listener->socket_path());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    tricklers.push_back(fd);
  }
  // Atomic because the trickling thread counts down while the test thread polls it.
  std::atomic<int> still_open = static_cast<int>(tricklers.size());
  std::jthread trickle([&](std::stop_token stop) {
    std::vector<bool> open(tricklers.size(), true);
    while (!stop.stop_requested() && still_open > 0) {
      for (std::size_t i = 0; i < tricklers.size(); ++i) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error; otherwise SIGPIPE would
        // end the whole test program. A failed send is how the thread learns that the listener
        // closed the connection.
        if (open[i] && ::send(tricklers[i], "{", 1, MSG_NOSIGNAL) != 1) {
          open[i] = false;
          --still_open;
        }
      }
      std::this_thread::sleep_for(200ms);
    }
  });

  // A real launch meanwhile is handed over.
  ASSERT_TRUE(hands_over(dir, {{"ostrel-desktop://real"}, "/"}));
  EXPECT_EQ(received.arguments(), (std::vector<std::vector<std::string>>{{"ostrel-desktop://real"}}));
  // Every trickling peer is closed once its time for the whole message is over.
  for (int waited = 0; still_open > 0 && waited < 300; ++waited) std::this_thread::sleep_for(100ms);
  // The wait above gives up after 300 pauses of 100 ms, about 30 seconds, so a listener that never
  // closes its peers fails here and does not hang the test.
  EXPECT_EQ(still_open, 0);
  trickle.request_stop();
  // The thread must be finished before the descriptors are closed, since it still sends on them
  // and a closed number can be reused.
  trickle.join();
  for (int fd : tricklers) ::close(fd);
}

}  // namespace
