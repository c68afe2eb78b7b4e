/*
 * Exercises the durable event queue through its public functions, with a second raw SQLite
 * connection to plant rows and inspect what is stored. Events go in through enqueue, are handed
 * out oldest first by dequeue_batch, and stay in the table until they are acknowledged, given up,
 * found unreadable or pushed out by newer ones. The queue's connection is shared by the whole
 * process, so the fixture closes it around each test to make the next operation open the file in
 * the current temporary home.
 */
#include "telemetry/queue.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "queue_test_support.hpp"
#include "support/temp_home.hpp"

using namespace ostrel::telemetry;
using ostrel::test::RawQueueDb;
using ostrel::test::test_event;
namespace fs = std::filesystem;

namespace {

// The home member is built before SetUp and destroyed after TearDown, so the shared connection is
// closed before its folder goes away.
class TelemetryQueue : public ::testing::Test {
 protected:
  void SetUp() override { close_queue_for_tests(); }
  void TearDown() override { close_queue_for_tests(); }

  std::vector<std::int64_t> ids_of(const std::vector<QueuedEvent>& batch) {
    std::vector<std::int64_t> ids;
    for (const auto& [id, event] : batch) ids.push_back(id);
    return ids;
  }

  ostrel::test::TempHome home;
};

TEST_F(TelemetryQueue, EventsSurviveAReopenInOrderAndAckRemovesThem) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(enqueue(test_event("e", i)));
  // It holds e-mail, phone and name while queued.
  EXPECT_EQ(fs::status(home.user_data_root() / "telemetry_queue.sqlite3").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  // Closing drops the connection, so the next dequeue has to reopen the file and read what really
  // reached the disk.
  close_queue_for_tests();

  auto batch = dequeue_batch(2);
  ASSERT_TRUE(batch) << batch.error();
  ASSERT_EQ(batch->size(), 2u);
  EXPECT_EQ((*batch)[0].second.properties["n"], 0);
  EXPECT_EQ((*batch)[1].second.properties["n"], 1);
  EXPECT_LT((*batch)[0].first, (*batch)[1].first);

  // Handing out changes nothing; acknowledging removes.
  EXPECT_EQ(dequeue_batch(10)->size(), 3u);
  // Only the two ids handed out first are acknowledged, so the event with n = 2 must remain.
  ASSERT_TRUE(ack_batch(ids_of(*batch)));
  auto rest = dequeue_batch(10);
  ASSERT_EQ(rest->size(), 1u);
  EXPECT_EQ((*rest)[0].second.properties["n"], 2);
  EXPECT_EQ(RawQueueDb(home.user_data_root()).text("PRAGMA journal_mode"), "wal");
}

TEST_F(TelemetryQueue, KeepsAtMostTenThousandRowsDroppingTheOldest) {
  ASSERT_TRUE(enqueue(test_event("first")));
  {
    // One event plus 9998 planted rows makes 9999, so the next enqueue reaches the limit of 10000
    // exactly and must drop nothing. The planted rows are not valid events, which does not matter
    // here because this test never dequeues.
    RawQueueDb raw(home.user_data_root());
    raw.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 9998) "
        "INSERT INTO telemetry_queue (event_json) SELECT '{}' FROM n");
  }
  ASSERT_TRUE(enqueue(test_event("ten-thousandth")));
  RawQueueDb raw(home.user_data_root());
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM telemetry_queue"), 10000);
  EXPECT_EQ(raw.scalar("SELECT MIN(id) FROM telemetry_queue"), 1);

  ASSERT_TRUE(enqueue(test_event("next")));
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM telemetry_queue"), 10000);
  // The row with id 1 made way, leaving ids 2 to 10001, which is again 10000 rows.
  EXPECT_EQ(raw.scalar("SELECT MIN(id) FROM telemetry_queue"), 2);
}

TEST_F(TelemetryQueue, RowsAreGivenUpAfterFiveFailedAttempts) {
  ASSERT_TRUE(enqueue(test_event("stuck")));
  auto ids = ids_of(*dequeue_batch(10));
  ASSERT_EQ(ids.size(), 1u);
  // Four failures leave the row one short of the limit; the fifth, below, stops it from being
  // handed out.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(increment_retry(ids));
  EXPECT_EQ(dequeue_batch(10)->size(), 1u) << "four failures: still handed out";

  ASSERT_TRUE(increment_retry(ids));
  ASSERT_TRUE(enqueue(test_event("newer")));
  auto batch = dequeue_batch(10);
  ASSERT_EQ(batch->size(), 1u);
  EXPECT_EQ((*batch)[0].second.event_name, "newer");

  auto removed = cleanup_stale();
  ASSERT_TRUE(removed) << removed.error();
  // The exhausted row is deleted by this call too, as the count of one remaining row shows, but it
  // does not add to the returned number.
  EXPECT_EQ(*removed, 0) << "only rows removed for age are counted";
  EXPECT_EQ(RawQueueDb(home.user_data_root()).scalar("SELECT COUNT(*) FROM telemetry_queue"), 1);
}

TEST_F(TelemetryQueue, CleanupRemovesRowsOlderThanThirtyDaysButKeepsTheCutoffDate) {
  ASSERT_TRUE(enqueue(test_event("fresh")));
  std::string row = ostrel::telemetry::stored_event_text(test_event("old"));
  {
    RawQueueDb raw(home.user_data_root());
    // Both planted rows are stamped at midnight. On 31 January at 09:15 the second one is dated 1
    // January 00:00, which is 30 days and 9 hours old, yet it must stay: the cutoff compares
    // dates, not exact ages. The row from 31 days ago falls on the day before and is removed.
    raw.exec("INSERT INTO telemetry_queue (event_json, created_at) VALUES ('" + row +
             "', strftime('%Y-%m-%dT00:00:00.000Z', 'now', '-31 days'))");
    raw.exec("INSERT INTO telemetry_queue (event_json, created_at) VALUES ('" + row +
             "', strftime('%Y-%m-%dT00:00:00.000Z', 'now', '-30 days'))");
  }
  auto removed = cleanup_stale();
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(*removed, 1);
  EXPECT_EQ(RawQueueDb(home.user_data_root()).scalar("SELECT COUNT(*) FROM telemetry_queue"), 2);
}

TEST_F(TelemetryQueue, UnreadableRowsAreDeletedAndTheRestOfTheBatchReturned) {
  ASSERT_TRUE(enqueue(test_event("a")));
  {
    RawQueueDb raw(home.user_data_root());
    // One bad row is valid JSON that breaks the rule that properties must be present, the other is
    // not JSON. They lie between two good events, so the batch has to continue past them.
    auto no_properties = ostrel::infra::Json::parse(stored_event_text(test_event("x")));
    no_properties.erase("properties");
    raw.exec("INSERT INTO telemetry_queue (event_json) VALUES ('" + no_properties.dump() + "')");
    raw.exec("INSERT INTO telemetry_queue (event_json) VALUES ('not json')");
  }
  auto session_event = test_event("c");
  session_event.session_id = "chat-9";
  ASSERT_TRUE(enqueue(session_event));

  auto batch = dequeue_batch(10);
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->size(), 2u);
  EXPECT_EQ((*batch)[0].second.event_name, "a");
  EXPECT_FALSE((*batch)[0].second.session_id);
  EXPECT_EQ((*batch)[1].second.event_name, "c");
  EXPECT_EQ((*batch)[1].second.session_id, "chat-9");
  RawQueueDb raw(home.user_data_root());
  // Reading the batch deleted both bad rows; the good ones stay because nothing has acknowledged
  // them.
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM telemetry_queue"), 2);
  // Only event a was stored without a session id, and an absent id is stored as null.
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM telemetry_queue WHERE event_json LIKE '%\"session_id\":null%'"), 1);
}

TEST_F(TelemetryQueue, OpenFailuresAreReportedAndRetriedByTheNextOperation) {
  fs::path file = home.user_data_root() / "telemetry_queue.sqlite3";
  fs::create_directories(file);  // a folder where the database should be

  auto stored = enqueue(test_event("lost"));
  ASSERT_FALSE(stored);
  EXPECT_TRUE(stored.error().starts_with("Failed to open telemetry queue DB: ") ||
              stored.error().starts_with("Failed to set PRAGMA: "))
      << stored.error();
  EXPECT_FALSE(dequeue_batch(10));
  EXPECT_FALSE(increment_retry({1}));
  EXPECT_TRUE(ack_batch({})) << "no ids: nothing to open";
  EXPECT_TRUE(increment_retry({}));

  // The folder is still empty, so a plain remove works. The next enqueue must try to open again
  // instead of repeating the earlier failure.
  fs::remove(file);
  ASSERT_TRUE(enqueue(test_event("kept")));
  EXPECT_EQ(dequeue_batch(10)->size(), 1u);
}

TEST_F(TelemetryQueue, NoUserDataRootGivesItsErrorUnchanged) {
  fs::path blocker = home.path() / "not-a-dir";
  std::ofstream(blocker) << "x";
  // HOME now names a regular file, so no data folder can be created below it. The error arises
  // before SQLite is involved and must not gain the prefix for a failed open.
  home.set_env("HOME", blocker.string());
  auto stored = enqueue(test_event("lost"));
  ASSERT_FALSE(stored);
  EXPECT_FALSE(stored.error().starts_with("Failed to open")) << stored.error();
  EXPECT_TRUE(ack_batch({}));
}

TEST_F(TelemetryQueue, ConcurrentFirstUsersShareOneConnection) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the loop variable changes while threads run.
    // Each event gets its own n, for example 304 for thread 3 and i = 4, and 8 threads with 10
    // events each give 80 rows.
    threads.emplace_back([t] {
      for (int i = 0; i < 10; ++i) ASSERT_TRUE(enqueue(test_event("par", t * 100 + i)));
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(dequeue_batch(100)->size(), 80u);
}

}  // namespace
