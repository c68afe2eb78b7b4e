// The files tool's confinement at open time: a link swapped in and out while
// the tool reads and writes never lets it read or change anything outside the
// session; an append to a file with a second hard link is refused.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "infra/files/confined_open.hpp"
#include "support/planted_links.hpp"
#include "tools/files/files_tool_fixture.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using test::read_text;
using test::write_text;

class Confinement : public test_support::FilesToolFixture, public ::testing::WithParamInterface<bool> {
 protected:
  fs::path outside = home.path() / "outside";
  void SetUp() override {
    infra::force_component_walk_for_tests(GetParam());
    fs::create_directories(outside);
    write_text(outside / "f.txt", "SECRET");
  }
  void TearDown() override { infra::force_component_walk_for_tests(false); }
};

// "@session/swap" is a real folder one moment and a link to the outside folder
// the next (exchanged atomically by a racer thread); the tool must never read
// the outside file, create a file there or change the one there.
TEST_P(Confinement, ALinkSwappedInDuringCallsNeverLeadsOutside) {
  fs::create_directories(dir / "swap");
  write_text(dir / "swap/f.txt", "inside");
  fs::create_symlink(outside, dir / "alt");

  std::atomic<bool> stop{false};
  std::jthread racer([&] {
    while (!stop) ::renameat2(AT_FDCWD, (dir / "swap").c_str(), AT_FDCWD, (dir / "alt").c_str(), RENAME_EXCHANGE);
  });
  constexpr int max_calls = 1500;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int reads_outside = 0;
  int calls = 0;
  for (; calls < max_calls && std::chrono::steady_clock::now() < deadline; calls += 3) {
    auto read = files({{"action", "cat"}, {"path_ref", "@session/swap/f.txt"}});
    if (read && read->dump().find("SECRET") != std::string::npos) ++reads_outside;
    (void)files({{"action", "write"}, {"path_ref", "@session/swap/w.txt"}, {"content", "w"}});
    (void)files({{"action", "append"}, {"path_ref", "@session/swap/f.txt"}, {"content", "+"}});
  }
  stop = true;
  racer.join();

  EXPECT_GT(calls, 0);
  EXPECT_EQ(reads_outside, 0);
  EXPECT_EQ(read_text(outside / "f.txt"), "SECRET");
  EXPECT_FALSE(fs::exists(outside / "w.txt"));
  int entries_outside = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(outside)) ++entries_outside;
  EXPECT_EQ(entries_outside, 1);
}

// grep lists a folder and then reads its files on worker threads; a link
// swapped in between must not let it read the outside file.
TEST_P(Confinement, GrepNeverReadsThroughALinkSwappedInAfterItsWalk) {
  fs::create_directories(dir / "swap");
  write_text(dir / "swap/f.txt", "inside");
  fs::create_symlink(outside, dir / "alt");

  std::atomic<bool> stop{false};
  std::jthread racer([&] {
    while (!stop) ::renameat2(AT_FDCWD, (dir / "swap").c_str(), AT_FDCWD, (dir / "alt").c_str(), RENAME_EXCHANGE);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int calls = 0;
  int found_outside = 0;
  for (; calls < 500 && std::chrono::steady_clock::now() < deadline; ++calls) {
    auto found = files({{"action", "grep"}, {"path_ref", "@session/swap"}, {"pattern", "SECRET"}, {"recursive", true}});
    if (found && found->contains("matches") && !(*found)["matches"].empty()) ++found_outside;
  }
  stop = true;
  racer.join();
  EXPECT_GT(calls, 0);
  EXPECT_EQ(found_outside, 0);
}

// Listings open their folders beneath the session too: a link swapped in for
// the listed folder never shows the names of the folder outside.
TEST_P(Confinement, ListingsNeverShowAFolderSwappedInFromOutside) {
  fs::create_directories(dir / "swap");
  write_text(dir / "swap/f.txt", "inside");
  write_text(outside / "outside-only.txt", "x");
  fs::create_symlink(outside, dir / "alt");

  std::atomic<bool> stop{false};
  std::jthread racer([&] {
    while (!stop) ::renameat2(AT_FDCWD, (dir / "swap").c_str(), AT_FDCWD, (dir / "alt").c_str(), RENAME_EXCHANGE);
  });
  const std::vector<Json> calls{{{"action", "ls"}, {"path_ref", "@session/swap"}},
                                {{"action", "tree"}, {"path_ref", "@session/swap"}},
                                {{"action", "find"}, {"path_ref", "@session/swap"}, {"pattern", "*"}},
                                {{"action", "find"}, {"path_ref", "@session/swap"}, {"pattern", "*"}, {"recursive", true}},
                                {{"action", "grep"}, {"path_ref", "@session/swap"}, {"pattern", "SEC.RET"}}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int rounds = 0;
  std::map<std::string, int> shown_outside;
  for (; rounds < 300 && std::chrono::steady_clock::now() < deadline; ++rounds) {
    for (const Json& call : calls) {
      auto answer = files(call);
      if (answer && (answer->dump().find("outside-only") != std::string::npos ||
                     answer->dump().find("SECRET") != std::string::npos))
        ++shown_outside[call.dump()];
    }
  }
  stop = true;
  racer.join();
  EXPECT_GT(rounds, 0);
  EXPECT_TRUE(shown_outside.empty()) << testing::PrintToString(shown_outside);
}

TEST_P(Confinement, AppendToAFileWithASecondHardLinkIsRefused) {
  fs::create_hard_link(outside / "f.txt", dir / "linked.txt");
  auto appended = files({{"action", "append"}, {"path_ref", "@session/linked.txt"}, {"content", "more"}});
  ASSERT_FALSE(appended);
  EXPECT_NE(appended.error().find("hard links"), std::string::npos) << appended.error();
  EXPECT_EQ(read_text(outside / "f.txt"), "SECRET");

  // A whole write replaces the session's name only.
  ASSERT_TRUE(files({{"action", "write"}, {"path_ref", "@session/linked.txt"}, {"content", "new"}}));
  EXPECT_EQ(read_text(dir / "linked.txt"), "new");
  EXPECT_EQ(read_text(outside / "f.txt"), "SECRET");
}

TEST_P(Confinement, ALinkOutIsRefusedAtTheOpenOfEveryAction) {
  fs::create_symlink(outside, dir / "out");
  const Json calls[] = {
      {{"action", "cat"}, {"path_ref", "@session/out/f.txt"}},
      {{"action", "write"}, {"path_ref", "@session/out/n.txt"}, {"content", "x"}},
      {{"action", "append"}, {"path_ref", "@session/out/f.txt"}, {"content", "x"}},
      {{"action", "touch"}, {"path_ref", "@session/out/t.txt"}},
      {{"action", "mkdir"}, {"path_ref", "@session/out/d"}},
      {{"action", "cp"}, {"path_ref", "@session/out/f.txt"}, {"dest_ref", "@session/copy.txt"}},
      {{"action", "begin_write"}, {"path_ref", "@session/out/b.txt"}},
  };
  for (const auto& call : calls) {
    auto result = files(call);
    ASSERT_FALSE(result) << call.dump() << " -> " << result->dump();
    EXPECT_NE(result.error().find("PATH_HANDLE_SCOPE_VIOLATION"), std::string::npos) << result.error();
  }
  EXPECT_EQ(read_text(outside / "f.txt"), "SECRET");
  EXPECT_FALSE(fs::exists(dir / "copy.txt"));
  int entries_outside = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(outside)) ++entries_outside;
  EXPECT_EQ(entries_outside, 1);
}

// A FIFO or socket where the tool reads or appends (left by a script) is
// refused in words, never waited on.
TEST_P(Confinement, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
  ASSERT_EQ(test::plant_entry(dir, "sock.txt", test::PlantedKind::socket), "");
  for (const std::string name : {"pipe.txt", "sock.txt"}) {
    const std::string ref = "@session/" + name;
    const Json calls[] = {
        {{"action", "cat"}, {"path_ref", ref}},
        {{"action", "head"}, {"path_ref", ref}},
        {{"action", "tail"}, {"path_ref", ref}},
        {{"action", "append"}, {"path_ref", ref}, {"content", "x"}},
        {{"action", "cp"}, {"path_ref", ref}, {"dest_ref", "@session/copy.txt"}},
    };
    for (const auto& call : calls) {
      std::expected<Json, std::string> result;
      test::returns_within(call.dump(), [&] { result = files(call); });
      ASSERT_FALSE(result) << call.dump() << " -> " << result->dump();
      EXPECT_NE(result.error().find("Not a regular file"), std::string::npos) << call.dump() << ": " << result.error();
    }
  }
  EXPECT_FALSE(fs::exists(dir / "copy.txt"));
}

INSTANTIATE_TEST_SUITE_P(KernelAndWalk, Confinement, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ComponentWalk" : "Openat2"; });

}  // namespace
}  // namespace ostrel::tools
