// The usage records of a step in the session folder, and the session list's
// usage summary read back from them.
#include <gtest/gtest.h>

#include <functional>

#include "infra/files/atomic_file.hpp"
#include "llm/usage/session_usage_files.hpp"
#include "llm/usage/usage_recording.hpp"
#include "runtime/session_index.hpp"
#include "support/session_store_fixture.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;

// Stores one chat session and points both the recording calls and the direct file calls at its
// folder, so that events written one way can be read back the other.
struct UsageRecording : test::SessionStoreTest {
  std::filesystem::path folder = sessions / "s1";
  // The recording calls take the path of the chat file, and the usage files appear beside it.
  std::filesystem::path session_file = folder / runtime::kChatSessionFileName;

  // The session index gets its usage through the loader registered here, and the session has to be
  // stored for the index to list it.
  UsageRecording() {
    store(folder, runtime::StoredChatSession{.id = "s1", .title = "T", .created_at = 1, .updated_at = 2});
    runtime::set_usage_summary_loader(load_usage_summary);
  }
  // Parses the raw lines without the event reader, so the tests see the written keys and values
  // themselves. A missing file gives an empty list. Each line must end with a newline, since the
  // next start is taken from where one was found.
  std::vector<Json> lines() {
    auto text = infra::read_file_to_string(folder / session_usage_events_file);
    std::vector<Json> out;
    if (!text) return out;
    std::size_t start = 0;
    while (start < text->size()) {
      auto end = text->find('\n', start);
      out.push_back(Json::parse(text->substr(start, end - start)));
      start = end + 1;
    }
    return out;
  }
  // A response line another writer appends.
  static SessionUsageEvent other_writers_response() {
    return ResponseCompletedEvent{.session_id = "s1", .request_id = "other", .step = 1, .attempt = 1,
                                  .timestamp_ms = 5, .provider = "openai", .model = "m", .provider_input_tokens = 5};
  }
  // Sets only the usage and the attempt; everything else in the result keeps its default.
  static StreamResult result(ProviderUsage usage, std::uint64_t attempt = 1) {
    StreamResult r;
    r.usage = usage;
    r.attempt = attempt;
    return r;
  }
};

TEST_F(UsageRecording, EventsAreAppendedAndTheSummaryReachesTheSessionIndex) {
  record_payload_sent_usage(session_file, "s1", "req", 1, 2, "openai", "gpt");
  // The prompt count of 1000 includes the 800 cached tokens, so 200 are recorded as input and 800
  // as cache read.
  record_response_completed_usage(session_file, "s1", "req", 1, "openai", "gpt",
                                  result({.input_tokens = 1000, .output_tokens = 50, .cache_read_input_tokens = 800,
                                          .usage_observed = true},
                                         2));
  auto written = lines();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0]["type"], "payload_sent");
  EXPECT_EQ(written[0]["attempt"], 2);
  EXPECT_EQ(written[0]["model"], "gpt");
  EXPECT_GT(written[0]["timestamp_ms"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(written[1]["type"], "response_completed");
  EXPECT_EQ(written[1]["provider_input_tokens"], 200) << "cached tokens leave the OpenAI prompt count";
  EXPECT_EQ(written[1]["provider_cache_read_input_tokens"], 800);
  EXPECT_EQ(written[1]["provider_usage_observed"], true);

  auto summary = load_usage_summary(folder);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->provider_tokens.input, 200u);
  EXPECT_EQ(summary->provider_tokens.output, 50u);
  EXPECT_TRUE(summary->provider_tokens.observed);
  ASSERT_TRUE(summary->source_events);
  EXPECT_GT(summary->source_events->bytes, 0u);

  // Follows the counts one step further: the index entry has to show the same output of 50 as the
  // summary in the folder.
  auto index = runtime::load_sessions_index_or_rebuild();
  ASSERT_TRUE(index);
  ASSERT_EQ(index->size(), 1u);
  ASSERT_TRUE((*index)[0].usage);
  EXPECT_EQ((*index)[0].usage->provider_tokens.output, 50u);
}

// For openai and gemini the cached tokens are taken out of the input: 100 - 30 - 20 = 50. For
// anthropic the input stays at 1000. If the cached tokens exceed the input, as with 300 against
// 100, the input is kept whole. In the last case ~0ull + 2 would wrap to 1 and give 5 - 1 = 4, so
// the expected 5 also shows that the sum does not overflow.
TEST_F(UsageRecording, InputCountsFollowTheProvider) {
  struct Case {
    std::string provider;
    ProviderUsage usage;
    std::uint64_t recorded_input;
  };
  std::vector<Case> cases = {
      {"openai", {.input_tokens = 100, .cache_read_input_tokens = 300}, 100},
      {"gemini", {.input_tokens = 100, .cache_read_input_tokens = 30, .cache_creation_input_tokens = 20}, 50},
      {"anthropic", {.input_tokens = 1000, .cache_read_input_tokens = 800}, 1000},
      {"openai", {.input_tokens = 5, .cache_read_input_tokens = ~0ull, .cache_creation_input_tokens = 2}, 5},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    record_response_completed_usage(session_file, "s1", "req", static_cast<std::uint32_t>(i), cases[i].provider, "m",
                                    result(cases[i].usage));
    // Each round appends one line, so the last line belongs to the current case.
    EXPECT_EQ(lines().back()["provider_input_tokens"], cases[i].recorded_input) << cases[i].provider;
  }
}

TEST_F(UsageRecording, WithoutASessionFileNothingIsWritten) {
  record_payload_sent_usage(std::nullopt, "s1", "req", 1, 1, "openai", "m");
  // A bare file name has no parent folder, so it is treated like no session file at all.
  record_payload_sent_usage(std::filesystem::path("chat.json"), "s1", "req", 1, 1, "openai", "m");
  EXPECT_FALSE(std::filesystem::exists(folder / session_usage_events_file));
}

TEST_F(UsageRecording, EveryResponseCountsAndAnUnreadableFolderIsDropped) {
  ProviderUsage usage{.input_tokens = 10, .output_tokens = 1, .usage_observed = true};
  record_response_completed_usage(session_file, "s1", "req", 1, "anthropic", "m", result(usage));
  // Same request, step and attempt as the line before: responses are not deduplicated, so the
  // total is 3 x 10 = 30.
  record_response_completed_usage(session_file, "s1", "req", 1, "anthropic", "m", result(usage));
  record_response_completed_usage(session_file, "s1", "req", 2, "anthropic", "m", result(usage));
  EXPECT_EQ(load_usage_summary(folder)->provider_tokens.input, 30u);

  // The events file's place is taken by a folder: the step goes on, nothing is torn.
  auto other = sessions / "s2";
  std::filesystem::create_directories(other / session_usage_events_file);
  record_payload_sent_usage(other / "chat.json", "s2", "req", 1, 1, "openai", "m");
  // The payload could not be appended, and the failed attempt must not leave a summary behind
  // either.
  EXPECT_FALSE(std::filesystem::exists(other / session_usage_summary_file));
}

TEST_F(UsageRecording, TheSummaryFollowsTheEventsFileWhenSomethingElseChangesIt) {
  ProviderUsage usage{.input_tokens = 10, .output_tokens = 1, .usage_observed = true};
  record_response_completed_usage(session_file, "s1", "req", 1, "anthropic", "m", result(usage));
  // Another writer appends a response of its own between two records.
  ASSERT_TRUE(append_usage_event(folder, other_writers_response()));
  record_response_completed_usage(session_file, "s1", "req", 2, "anthropic", "m", result(usage));
  // 10 + 5 + 10: the record must notice the foreign line instead of adding 10 to the total it last
  // knew.
  EXPECT_EQ(load_usage_summary(folder)->provider_tokens.input, 25u);
  // What a record folds in on top of what it knew is what a full read gives.
  auto recorded = record_response_completed(folder, {.session_id = "s1", .request_id = "req", .step = 3}, usage);
  ASSERT_TRUE(recorded) << recorded.error();
  EXPECT_EQ(*recorded, *rebuild_usage_summary(folder));

  // The file is cleared: only what is recorded afterwards counts.
  std::filesystem::remove(folder / session_usage_events_file);
  record_response_completed_usage(session_file, "s1", "req", 3, "anthropic", "m", result(usage));
  auto summary = load_usage_summary(folder);
  EXPECT_EQ(summary->provider_tokens.input, 10u);
  // The fingerprint has to describe the new, shorter file, or the next load would find the summary
  // stale.
  EXPECT_EQ(summary->source_events->bytes, std::filesystem::file_size(folder / session_usage_events_file));
}

// The summary is replaced without a sync, so after a power loss it may be
// missing, empty or older than the events file: a load rebuilds it from the
// events and writes it back.
TEST_F(UsageRecording, ASummaryThatDoesNotMatchItsEventsIsRebuiltOnLoad) {
  const auto summary_path = folder / session_usage_summary_file;
  struct Case {
    const char* name;
    std::function<void()> damage;
  } cases[] = {
      {"missing", [&] { std::filesystem::remove(summary_path); }},
      {"empty", [&] { ASSERT_TRUE(infra::write_file_atomic(summary_path, "")); }},
      {"torn", [&] { ASSERT_TRUE(infra::write_file_atomic(summary_path, R"({"schema_version": 4, "provid)")); }},
      {"behind its events",
       [&] {
         // Here the summary file itself stays intact; only the events move ahead of it.
         ASSERT_TRUE(append_usage_event(folder, other_writers_response()));
       }},
  };
  // The value expected after each case's load: 10, 20, 30, then 40 + 5 = 45, where the 5 comes
  // from the other writer's response.
  std::uint64_t expected_input = 10;
  std::uint32_t step = 0;
  for (const auto& c : cases) {
    record_response_completed_usage(session_file, "s1", "req", ++step, "anthropic", "m",
                                    result({.input_tokens = 10, .output_tokens = 1, .usage_observed = true}));
    c.damage();
    if (std::string_view(c.name) == "behind its events") expected_input += 5;
    auto summary = load_usage_summary(folder);
    ASSERT_TRUE(summary) << c.name << ": " << summary.error();
    EXPECT_EQ(summary->provider_tokens.input, expected_input) << c.name;
    EXPECT_EQ(summary->source_events->bytes, std::filesystem::file_size(folder / session_usage_events_file)) << c.name;
    auto rewritten = infra::read_file_to_string(summary_path);
    ASSERT_TRUE(rewritten) << c.name;
    // Runs before the next record, which would bring the summary up to date by itself.
    EXPECT_EQ(*load_usage_summary(folder), *summary) << c.name << ": the rebuilt summary is written back";
    expected_input += 10;
  }
}

TEST_F(UsageRecording, APayloadLineLeavesTheSummaryFileAsItIs) {
  record_response_completed_usage(session_file, "s1", "req", 1, "openai", "m",
                                  result({.input_tokens = 10, .output_tokens = 1, .usage_observed = true}));
  const auto before = infra::read_file_to_string(folder / session_usage_summary_file);
  ASSERT_TRUE(before);
  // Adds a line to the events file without touching the summary, so the stored fingerprint no
  // longer matches and the load below has to rebuild.
  record_payload_sent_usage(session_file, "s1", "req", 2, 1, "openai", "m");
  EXPECT_EQ(infra::read_file_to_string(folder / session_usage_summary_file), before);
  // A payload carries no tokens, so the rebuild still gives 10.
  EXPECT_EQ(load_usage_summary(folder)->provider_tokens.input, 10u) << "rebuilt, the totals are the same";
}

}  // namespace
}  // namespace ostrel::llm
