/*
 * Checks the log files on disk: line format, rotation by day and by size, purging of old archives,
 * and recovery when files vanish or can't be moved. Lines go through log_text, log_event or
 * log_args, which filter them, rotate the live file if needed and then append. Live files sit in
 * the user data root and archives in the logs folder. The logger keeps state between lines, so
 * tests reset it to act as a new process. Many tests also set the clock and file times by hand,
 * because day checks compare the two.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <thread>

#include "infra/log/log.hpp"
#include "infra/log/log_state.hpp"
#include "log_test_support.hpp"

using namespace ostrel::infra;
using namespace std::chrono_literals;
using ostrel::test::LogTest;
using ostrel::test::local_instant;
using ostrel::test::read_file;
using ostrel::test::set_mtime;
namespace fs = std::filesystem;

namespace {

using LogFiles = LogTest;

// Builds the expected name from the moment of rotation, which appears twice: as local time for
// readers and as Unix milliseconds, as in app-20240310-090507-size-1710061507042.log.
std::string archive_name(const std::string& stem, SystemTime at, const std::string& reason) {
  return stem + "-" + format_local_time(at, "%Y%m%d-%H%M%S") + "-" + reason + "-" + std::to_string(unix_millis(at)) +
         ".log";
}

// Opening for output truncates, so a size of 0 also empties an existing file.
void write_bytes(const fs::path& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out << std::string(size, 'x');
}

TEST_F(LogFiles, LineFormatUsesLocalTimeAndTheLevelAsGiven) {
  set_log_env("OSTREL_LOG_PROFILE", "debug");
  // The 999 ms must be cut off and not rounded up: the line still shows second 07.
  set_clock(local_instant(2024, 3, 10, 9, 5, 7) + 999ms);
  log_text("WARN", "[session] first");
  log_text("Error!", "[session] second");
  EXPECT_EQ(read_file(app_log()), "[2024-03-10 09:05:07] [WARN] [session] first\n"
                                  "[2024-03-10 09:05:07] [Error!] [session] second\n");
  // The archive folder is there after the first line, even though nothing has been archived yet.
  EXPECT_TRUE(fs::is_directory(logs_dir()));
  EXPECT_TRUE(archive_names().empty());
}

TEST_F(LogFiles, ArchiveNameHasStemLocalTimeReasonAndMillis) {
  auto at = local_instant(2024, 3, 10, 9, 5, 7) + 42ms;
  std::string name = archive_name("app", at, "size");
  EXPECT_EQ(name.substr(0, 20), "app-20240310-090507-");
  // Only the length is compared, because the milliseconds of a local time depend on the machine's
  // time zone.
  EXPECT_EQ(name.size(), std::string("app-20240310-090507-size-1710061507042.log").size());
  fs::create_directories(root());
  write_bytes(app_log(), 3);
  ASSERT_TRUE(rotate_file(root(), app_log(), "size", at));
  EXPECT_EQ(archive_names(), std::vector<std::string>{name});
  EXPECT_FALSE(fs::exists(app_log()));
  // A missing live file needs no rotation.
  EXPECT_TRUE(rotate_file(root(), app_log(), "day", at));
}

TEST_F(LogFiles, DayChangeWhileRunningRotatesBeforeTheFirstLineOfTheNewDay) {
  auto day1 = local_instant(2024, 3, 10, 23, 59, 59);
  auto day2 = local_instant(2024, 3, 11, 0, 0, 1);
  set_clock(day1);
  log_text("WARN", "[x] evening");
  log_text("WARN", "[x] late evening");
  set_clock(day2);
  log_text("WARN", "[x] morning");
  log_text("WARN", "[x] later");
  // The archive carries the time of the rotation, on day two, although its lines were written on
  // day one.
  EXPECT_EQ(archive_names(), std::vector<std::string>{archive_name("app", day2, "day")});
  EXPECT_EQ(texts(logs_dir() / archive_name("app", day2, "day")),
            (std::vector<std::string>{"[x] evening", "[x] late evening"}));
  EXPECT_EQ(texts(app_log()), (std::vector<std::string>{"[x] morning", "[x] later"}));
}

TEST_F(LogFiles, FirstLineChecksTheLiveFileDateAgainstToday) {
  auto today = local_instant(2024, 3, 10, 12, 0, 0);
  set_clock(today);
  fs::create_directories(root());

  // Last modified today: appended to.
  write_bytes(app_log(), 0);
  // Sets the file's time to the clock's day; the time the system gave it is that of the real run
  // and would look like another day.
  set_mtime(app_log(), local_instant(2024, 3, 10, 0, 0, 1));
  log_text("WARN", "[x] same day");
  EXPECT_TRUE(archive_names().empty());
  EXPECT_EQ(texts(app_log()), std::vector<std::string>{"[x] same day"});

  // Last modified on an earlier day, in a process started later: rotated.
  reset_log_state_for_tests();
  // Done after the last write, since writing would refresh the file time. The reset matters as
  // well: the live file's date is looked at with the first line of a process.
  set_mtime(app_log(), local_instant(2024, 3, 9, 23, 59, 59));
  log_text("WARN", "[x] next process");
  EXPECT_EQ(archive_names(), std::vector<std::string>{archive_name("app", today, "day")});
  EXPECT_EQ(texts(app_log()), std::vector<std::string>{"[x] next process"});
}

TEST_F(LogFiles, SizeRotationHappensOnlyWhenTheFileIsOverTheLimit) {
  // The setting counts MiB, and spaces around the number are ignored.
  set_log_env("OSTREL_LOG_MAX_FILE_MB", " 1 ");
  auto at = local_instant(2024, 3, 10, 12, 0, 0);
  set_clock(at);
  fs::create_directories(root());
  write_bytes(app_log(), 1024 * 1024);
  // Puts the file on the clock's day, so that a rotation could come only from its size.
  set_mtime(app_log(), at);

  // The size is checked before the append and without counting the new line. At 1048576 bytes the
  // file is not over the limit, so the 38-byte line goes in; the next line then finds 1048614
  // bytes and rotates.
  log_text("WARN", "[x] fits");  // exactly at the limit: appended, now over it
  EXPECT_TRUE(archive_names().empty());
  EXPECT_EQ(fs::file_size(app_log()), 1024u * 1024u + std::string("[2024-03-10 12:00:00] [WARN] [x] fits\n").size());

  set_clock(at + 1s);
  log_text("WARN", "[x] starts the next file");
  std::string archived = archive_name("app", at + 1s, "size");
  EXPECT_EQ(archive_names(), std::vector<std::string>{archived});
  EXPECT_EQ(fs::file_size(logs_dir() / archived), 1024u * 1024u + 38u);
  EXPECT_EQ(texts(app_log()), std::vector<std::string>{"[x] starts the next file"});
}

TEST_F(LogFiles, UnreadableSizeSettingsFallBackToTenMiB) {
  for (const char* value : {"0", "abc"}) {
    set_log_env("OSTREL_LOG_MAX_FILE_MB", value);
    fs::create_directories(root());
    write_bytes(app_log(), 0);
    // Growing an empty file sets its size without writing ten MiB of data.
    fs::resize_file(app_log(), 10 * 1024 * 1024);
    log_text("WARN", "[x] at ten MiB");
    EXPECT_TRUE(archive_names().empty()) << value;
    log_text("WARN", "[x] over ten MiB");
    EXPECT_EQ(archive_names().size(), 1u) << value;
    // Clears the archives so that the next value starts counting from none; write_bytes empties
    // the live file.
    fs::remove_all(logs_dir());
  }
}

TEST(LogSettings, NumericSettingsParseLikeUnsignedAndSignedIntegers) {
  constexpr std::uint64_t MiB = 1024 * 1024;
  struct SizeCase { std::optional<std::string> value; std::uint64_t expected; };
  // Unreadable text, zero and numbers too large for 64 bits fall back to 10 MiB. The largest
  // 64-bit number does parse, but multiplying it by 1048576 would overflow, so the result stops at
  // UINT64_MAX.
  const SizeCase sizes[] = {
      {std::nullopt, 10 * MiB}, {"0", 10 * MiB}, {"abc", 10 * MiB}, {"", 10 * MiB}, {"-1", 10 * MiB},
      {"+", 10 * MiB}, {"++2", 10 * MiB}, {"1.5", 10 * MiB}, {" 25 ", 25 * MiB}, {"+2", 2 * MiB},
      {"99999999999999999999999", 10 * MiB}, {"18446744073709551615", UINT64_MAX},
  };
  for (const auto& c : sizes) EXPECT_EQ(parse_log_max_file_bytes(c.value), c.expected) << c.value.value_or("<unset>");
  struct DaysCase { std::optional<std::string> value; std::int64_t expected; };
  // A negative number is readable here but no usable period, so it gives the default of 7 days
  // just as zero does.
  const DaysCase days[] = {
      {std::nullopt, 7}, {"-3", 7}, {"0", 7}, {"x", 7}, {"+-3", 7}, {" 30\t", 30}, {"+1", 1},
  };
  for (const auto& c : days) EXPECT_EQ(parse_log_retention_days(c.value), c.expected) << c.value.value_or("<unset>");
}

TEST_F(LogFiles, SwitchingToSupportAndBackChecksEachFileAfresh) {
  auto day1 = local_instant(2024, 3, 10, 12, 0, 0);
  auto day2 = local_instant(2024, 3, 11, 12, 0, 0);
  set_clock(day1);
  log_text("WARN", "[x] before support");
  set_runtime_log_profile(LogProfile::support, std::nullopt);
  log_text("INFO", "[x] in support");
  EXPECT_EQ(texts(app_log()), std::vector<std::string>{"[x] before support"});
  EXPECT_EQ(texts(support_log()), std::vector<std::string>{"[x] in support"});

  // The writes above left real file times, so both are set by hand: app.log to day one, which
  // makes it due for rotation on return, and support.log to day two, which does not.
  set_mtime(app_log(), day1);
  set_mtime(support_log(), day2);
  set_clock(day2);
  set_runtime_log_profile(LogProfile::release, std::nullopt);
  log_text("WARN", "[x] back in release");
  EXPECT_EQ(archive_names(), std::vector<std::string>{archive_name("app", day2, "day")});
  EXPECT_EQ(texts(app_log()), std::vector<std::string>{"[x] back in release"});

  // support.log was modified on day 2 already: appended to, not rotated.
  set_runtime_log_profile(LogProfile::support, std::nullopt);
  log_text("INFO", "[x] support again");
  EXPECT_EQ(archive_names().size(), 1u);
  EXPECT_EQ(texts(support_log()), (std::vector<std::string>{"[x] in support", "[x] support again"}));
}

TEST_F(LogFiles, PurgeAtStartDeletesOldRegularFilesOfAnyName) {
  struct Case { std::optional<std::string> setting; bool keeps_six_days; };
  const Case cases[] = {{std::nullopt, true}, {"-3", true}, {"2", false}};
  for (const auto& c : cases) {
    if (c.setting) set_log_env("OSTREL_LOG_RETENTION_DAYS", *c.setting);
    else reset_log_state_for_tests();
    // Whole seconds let edge.log sit exactly on the seven-day cut-off, whatever fraction of a
    // second the file system can store.
    auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    set_clock(now);
    fs::create_directories(logs_dir() / "old-folder");
    write_bytes(logs_dir() / "notes.txt", 1);
    write_bytes(logs_dir() / "app-recent.log", 1);
    write_bytes(logs_dir() / "edge.log", 1);
    // The target does not exist, so the link has to be judged by itself. Its time is set with
    // false as the last argument to change the link and not what it points to.
    fs::create_symlink("nowhere", logs_dir() / "old-link");
    set_mtime(logs_dir() / "notes.txt", now - 24h * 8);
    set_mtime(logs_dir() / "app-recent.log", now - 24h * 6);
    set_mtime(logs_dir() / "edge.log", now - 24h * 7);  // not earlier than the cut-off
    set_mtime(logs_dir() / "old-folder", now - 24h * 30);
    set_mtime(logs_dir() / "old-link", now - 24h * 30, false);

    log_text("WARN", "[x] purge now");
    // With seven days, notes.txt at eight days goes while the files of six and seven days stay.
    // With a setting of 2 those two go as well. The old folder and link remain in both cases, as
    // only regular files are purged. The names are listed in sorted order, hence the insert at the
    // front.
    std::vector<std::string> expected = {"edge.log", "old-folder", "old-link"};
    if (c.keeps_six_days) expected.insert(expected.begin(), "app-recent.log");
    if (!c.keeps_six_days) expected = {"old-folder", "old-link"};
    EXPECT_EQ(archive_names(), expected) << c.setting.value_or("<unset>");
    fs::remove_all(logs_dir());
    fs::remove(app_log());
  }
}

TEST_F(LogFiles, LaterPurgesComeWithRotations) {
  set_log_env("OSTREL_LOG_MAX_FILE_MB", "1");
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  set_clock(now);
  log_text("WARN", "[x] start");
  // Placed after the first line, whose purge has already run, so the next ordinary line leaves it
  // alone.
  write_bytes(logs_dir() / "ancient.log", 1);
  set_mtime(logs_dir() / "ancient.log", now - 24h * 30);
  log_text("WARN", "[x] an ordinary line");
  EXPECT_EQ(archive_names(), std::vector<std::string>{"ancient.log"});

  // One byte over the limit forces a rotation, and the purge that comes with it removes
  // ancient.log. The one file left is the new archive.
  fs::resize_file(app_log(), 1024 * 1024 + 1);
  log_text("WARN", "[x] rotates");
  ASSERT_EQ(archive_names().size(), 1u);
  EXPECT_NE(archive_names()[0], "ancient.log");
}

TEST_F(LogFiles, AFileMovedOrRemovedUnderneathIsReplacedByANewOne) {
  struct Case { std::string name; std::function<void(const fs::path&)> take_away; };
  // In the "replaced" case a file exists at the path again, so checking for existence would not be
  // enough to notice that the open file is no longer the live one.
  const std::vector<Case> cases = {
      {"moved", [&](const fs::path& live) { fs::rename(live, home.path() / "moved.log"); }},
      {"removed", [](const fs::path& live) { fs::remove(live); }},
      {"replaced", [](const fs::path& live) {
         fs::remove(live);
         write_bytes(live, 0);
       }},
  };
  for (const auto& c : cases) {
    reset_log_state_for_tests();
    fs::remove(app_log());
    log_text("WARN", "[x] before");
    c.take_away(app_log());
    log_text("WARN", "[x] after");
    EXPECT_EQ(texts(app_log()), std::vector<std::string>{"[x] after"}) << c.name;
    struct stat info {};
    ASSERT_EQ(::stat(app_log().c_str(), &info), 0);
    // The replacement was created by write_bytes without asking for a mode, yet it must end up
    // readable and writable by the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << c.name;
  }
  // The first line went into the file before it was moved, and nothing written later may follow it
  // there.
  EXPECT_EQ(texts(home.path() / "moved.log"), std::vector<std::string>{"[x] before"});
}

TEST_F(LogFiles, FilteredLinesDoNoFileWork) {
  fs::create_directories(logs_dir());
  write_bytes(logs_dir() / "ancient.log", 1);
  set_mtime(logs_dir() / "ancient.log", std::chrono::system_clock::now() - 24h * 100);
  // Three ways to be dropped: by level, by an event name that is not allowed, and by the text of a
  // line whose level would pass.
  log_text("INFO", "[x] dropped by level");
  log_event("INFO", "not.allowed", Json::object());
  log_text("WARN", "[x] selected search tool");
  // The old file is still there, so the purge that comes with the first written line has not run
  // either.
  EXPECT_EQ(archive_names(), std::vector<std::string>{"ancient.log"});
  EXPECT_FALSE(fs::exists(app_log()));
}

TEST_F(LogFiles, FailedRotationLosesTheLineAndIsRetriedByTheNext) {
  set_log_env("OSTREL_LOG_MAX_FILE_MB", "1");
  auto at = local_instant(2024, 3, 10, 12, 0, 0);
  set_clock(at);
  fs::create_directories(root());
  write_bytes(logs_dir(), 1);  // a file where the archive folder belongs
  log_text("WARN", "[x] no rotation needed");
  EXPECT_EQ(texts(app_log()), std::vector<std::string>{"[x] no rotation needed"});

  fs::resize_file(app_log(), 1024 * 1024 + 1);
  // The rotation can't create its folder, so the line is dropped and the live file keeps its size,
  // one byte over the limit.
  log_text("WARN", "[x] lost");
  EXPECT_EQ(fs::file_size(app_log()), 1024u * 1024u + 1u);

  // No reset follows: the same process has to try the rotation again with its next line.
  fs::remove(logs_dir());
  log_text("WARN", "[x] rotated now");
  EXPECT_EQ(archive_names().size(), 1u);
  EXPECT_EQ(texts(app_log()), std::vector<std::string>{"[x] rotated now"});
}

TEST_F(LogFiles, MissingUserDataRootWritesNothing) {
  fs::path not_a_folder = home.path() / "plain-file";
  write_bytes(not_a_folder, 1);
  // The home is now a regular file, so no folder can be created beneath it. Both calls must return
  // quietly and leave its single byte as it was.
  home.set_env("HOME", not_a_folder.string());
  log_text("ERROR", "[x] nowhere to go");
  log_event("ERROR", "app.start", Json::object());
  EXPECT_EQ(fs::file_size(not_a_folder), 1u);
}

TEST_F(LogFiles, ConcurrentLinesAreWrittenWhole) {
  set_log_env("OSTREL_LOG_PROFILE", "support");
  constexpr int kThreads = 8;
  constexpr int kLines = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        // Odd steps write a long text line and even steps an event, so both paths compete for the
        // same file.
        if (i % 2) log_args("INFO", "[worker] thread {} line {} {}", t, i, std::string(200, 'z'));
        else log_event("INFO", "chat.step", Json{{"step", i}, {"task_id", t}});
      }
    });
  }
  for (auto& th : threads) th.join();
  auto lines = ostrel::test::read_lines(support_log());
  // 8 threads with 50 lines each must give 400 lines: a lost line or a missing line break would
  // change the count.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  for (const auto& line : lines) {
    auto text = ostrel::test::line_text(line);
    // Checking both the start and the end of a line reveals pieces of two lines mixed together,
    // which the count alone could miss.
    EXPECT_TRUE((text.starts_with("[worker] thread ") && text.ends_with(std::string(200, 'z'))) ||
                (text.starts_with(R"([event] {"event":"chat.step")") && text.ends_with("}}")))
        << line;
  }
}

}  // namespace
