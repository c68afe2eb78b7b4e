// The usage events file and its summary read and written on disk: the event
// reader's rules, the fold, which stored summaries are valid, the one-time
// carry-over of an older cache-read count, and appends after a torn line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "infra/files/atomic_file.hpp"
#include "llm/diagnostics/log_fixture.hpp"
#include "llm/usage/session_usage_files.hpp"
#include "support/text_files.hpp"

namespace ostrel::llm {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// The fold test adds 1 to this to show that a count stays at the top of its range instead of
// wrapping to 0.
constexpr std::uint64_t max_count = std::numeric_limits<std::uint64_t>::max();

// Serves two ways: as the exact text the writer must give, and as a good line in events files
// built by hand. Each copy adds input 10, output 5, cache read 3 and cache creation 2, at time
// 900.
const char* const response_line =
    R"({"type":"response_completed","session_id":"s1","request_id":"r1","step":1,"attempt":1,)"
    R"("timestamp_ms":900,"provider":"openai","model":"m","provider_input_tokens":10,)"
    R"("provider_output_tokens":5,"provider_cache_read_input_tokens":3,)"
    R"("provider_cache_creation_input_tokens":2,"provider_usage_observed":true})";

// Leaves both cache counts at their defaults. Usage counts as reported unless false is passed,
// which matters when every count is zero.
ResponseCompletedEvent response(std::uint64_t timestamp_ms, std::uint64_t input, std::uint64_t output,
                                bool observed = true) {
  return {.session_id = "s1", .request_id = "r1", .step = 1, .attempt = 1, .timestamp_ms = timestamp_ms,
          .provider = "openai", .model = "m", .provider_input_tokens = input, .provider_output_tokens = output,
          .provider_usage_observed = observed};
}

// Carries no token counts, so in a fold it can move only the update time.
PayloadSentEvent payload(std::uint64_t timestamp_ms) {
  return {.session_id = "s1", .request_id = "r1", .step = 1, .attempt = 1, .timestamp_ms = timestamp_ms,
          .provider = "openai", .model = "m"};
}

// Compares whole strings, so a change in key order, spacing or number format fails here even if
// the reader would still accept the line.
TEST(UsageEventLine, IsWrittenCompactInTheDeclaredOrderAndReadBack) {
  ResponseCompletedEvent event = response(900, 10, 5);
  event.provider_cache_read_input_tokens = 3;
  event.provider_cache_creation_input_tokens = 2;
  EXPECT_EQ(usage_event_line(event), response_line);
  // The event is wrapped in the variant because the reader returns the variant, not the single
  // event type.
  EXPECT_EQ(parse_usage_event_line(response_line), SessionUsageEvent(event));
  EXPECT_EQ(usage_event_line(payload(1000)),
            R"({"type":"payload_sent","session_id":"s1","request_id":"r1","step":1,"attempt":1,)"
            R"("timestamp_ms":1000,"provider":"openai","model":"m"})");
}

TEST(UsageEventLine, ReaderRules) {
  // Leaves out `step` and `type` so that each case can add, repeat, mistype or omit them.
  const std::string key = R"("session_id":"s1","request_id":"r1","attempt":1,"timestamp_ms":7,"provider":"p","model":"m")";
  // Key order is free and unknown keys are ignored, even a token count on a payload.
  // `cached_input_tokens` is a second name for the cache-read count, so giving both names is a
  // duplicate even when the values agree. A step of 4294967296 is 2^32, one past the largest
  // 32-bit value, and must be refused rather than wrap to 0. Null does not stand for an omitted
  // flag.
  struct Case {
    std::string line;
    const char* error;  // a part of the error; null when the line reads
    std::uint64_t cache_read = 0;
  } cases[] = {
      {R"({"model":"m","provider":"p","timestamp_ms":7,"attempt":1,"step":1,"request_id":"r1","session_id":"s1","type":"response_completed"})",
       nullptr},
      {"{" + key + R"(,"step":1,"type":"response_completed","extra":[1,2]})", nullptr},
      {"{" + key + R"(,"step":1,"type":"response_completed","cached_input_tokens":7})", nullptr, 7},
      {"{" + key + R"(,"step":1,"type":"payload_sent","provider_input_tokens":7})", nullptr},
      {"{" + key + R"(,"step":1,"type":"response_completed","cached_input_tokens":7,"provider_cache_read_input_tokens":7})",
       "duplicate field"},
      {"{" + key + R"(,"step":1,"step":2,"type":"response_completed"})", "duplicate field `step`"},
      {"{" + key + R"(,"step":1,"type":"payload_sent","type":"payload_sent"})", "duplicate field `type`"},
      {R"({"type":"payload_sent","session_id":"s1","request_id":"r1","step":1,"attempt":1,"timestamp_ms":7,"provider":"p"})",
       "missing field `model`"},
      {"{" + key + R"(,"step":1,"type":"request_started"})", "unknown variant `request_started`"},
      {"{" + key + R"(,"step":1})", "missing field `type`"},
      {"{" + key + R"(,"step":1,"type":"response_completed","provider_output_tokens":-1})", "provider_output_tokens"},
      {"{" + key + R"(,"step":4294967296,"type":"payload_sent"})", "step"},
      {"{" + key + R"(,"step":"1","type":"payload_sent"})", "step"},
      {"{" + key + R"(,"step":1,"type":"response_completed","provider_usage_observed":null})", "provider_usage_observed"},
      {R"(["payload_sent"])", "expected"},
      {R"({"type":"payload_sent")", ""},
  };
  for (const auto& c : cases) {
    auto event = parse_usage_event_line(c.line);
    if (!c.error) {
      ASSERT_TRUE(event) << c.line << ": " << event.error();
      // A payload event has no cache-read count, so for those lines a successful read is all that
      // is checked.
      if (const auto* r = std::get_if<ResponseCompletedEvent>(&*event)) {
        EXPECT_EQ(r->provider_cache_read_input_tokens, c.cache_read) << c.line;
      }
      continue;
    }
    ASSERT_FALSE(event) << c.line;
    // The unclosed object gives an empty string to look for, which is found at position 0 in any
    // text: that case asks only that the line fails, whatever the message.
    EXPECT_NE(event.error().find(c.error), std::string::npos) << c.line << ": " << event.error();
  }
}

TEST(UsageFold, SumsResponsesAndTakesTheLatestTimeOfAnyEvent) {
  // With no counts and no usage reported, the event still moves the update time to 5 but leaves
  // the summary unobserved.
  ResponseCompletedEvent zero = response(5, 0, 0, false);
  // One nonzero cache count is enough to mark usage as observed, even though the event's own flag
  // is false.
  ResponseCompletedEvent cache_only = response(5, 0, 0, false);
  cache_only.provider_cache_creation_input_tokens = 4;
  // The time is the maximum, not that of the last event: a payload at 1000 followed by a response
  // at 900 gives 1000. Each count is limited on its own: max_count + 1 stays at max_count while
  // the outputs still add up to 1 + 1 = 2.
  struct Case {
    const char* name;
    std::vector<SessionUsageEvent> events;
    runtime::ProviderTokenUsageSummary tokens;
    std::uint64_t updated_at_ms;
  } cases[] = {
      {"none", {}, {}, 0},
      {"a payload later than its response", {payload(1000), response(900, 10, 5)},
       {.observed = true, .input = 10, .output = 5}, 1000},
      {"all counts zero", {zero}, {}, 5},
      {"all counts zero, usage reported", {response(5, 0, 0, true)}, {.observed = true}, 5},
      {"only a cache count", {cache_only}, {.observed = true, .cache_creation_input = 4}, 5},
      {"sums hold at the largest count", {response(1, max_count, 1), response(2, 1, 1)},
       {.observed = true, .input = max_count, .output = 2}, 2},
  };
  for (const auto& c : cases) {
    auto summary = fold_usage_events(c.events);
    EXPECT_EQ(summary.provider_tokens, c.tokens) << c.name;
    EXPECT_EQ(summary.updated_at_ms, c.updated_at_ms) << c.name;
    // Holds for the empty list too, so a summary made from no events carries the current schema
    // version.
    EXPECT_EQ(summary.schema_version, 4u) << c.name;
  }
}

// Gives each test its own home and the two usage paths of one session in it. Tests that write a
// file by hand before any append create the folder first.
struct UsageFiles : ::testing::Test {
  // Must stay the first member: members are initialized in declaration order, and the folder path
  // below is built from this home.
  test::LoggedHome logged{"debug"};
  fs::path folder = logged.home.path() / "sessions" / "s1";
  fs::path events_path = folder / session_usage_events_file;
  fs::path summary_path = folder / session_usage_summary_file;

  // A failed ASSERT here returns from this helper only; the test is marked failed but runs on.
  void append(const SessionUsageEvent& event) { ASSERT_TRUE(append_usage_event(folder, event)); }
  // Called after an append, so that it describes an events file already on disk.
  runtime::UsageEventsFingerprint fingerprint() { return *usage_events_fingerprint(folder); }
};

TEST_F(UsageFiles, LoadingSkipsBlankAndMalformedLinesAndLogsTheirNumbers) {
  fs::create_directories(folder);
  // Six lines: 1 and 6 are good, 2 is empty, 3 holds only spaces, 4 lacks required fields and 5 is
  // not JSON. That leaves two events, and the log must count lines as they stand in the file,
  // blank ones included, hence 4 and 5.
  test::write_text(events_path, std::string(response_line) + "\n\n   \n" +
                                    R"({"type":"response_completed","model":"m"})" + "\nnot json\n" + response_line +
                                    "\n");
  auto events = load_usage_events(folder);
  ASSERT_TRUE(events) << events.error();
  EXPECT_EQ(events->size(), 2u);
  const std::string log = logged.log();
  EXPECT_NE(log.find("[session_usage] Skipping malformed usage event in " + events_path.string() + " at line 4: "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" at line 5: "), std::string::npos) << log;
  EXPECT_EQ(log.find(" at line 2: "), std::string::npos) << "blank lines are skipped silently";

  // The bytes FF and FE never occur in UTF-8. Unlike a malformed line, they cost the whole load,
  // including the good first line.
  test::write_text(events_path, std::string(response_line) + "\n\xff\xfe\n");
  EXPECT_FALSE(load_usage_events(folder)) << "text that is not UTF-8 fails the load";
  // A missing events file is an empty list and not an error.
  fs::remove(events_path);
  EXPECT_EQ(load_usage_events(folder)->size(), 0u);
}

TEST_F(UsageFiles, ASessionWithoutEventsGetsAnAllZeroSummaryFileAndNoEventsFile) {
  auto summary = load_usage_summary(folder);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->provider_tokens, runtime::ProviderTokenUsageSummary{});
  EXPECT_EQ(summary->updated_at_ms, 0u);
  // Loading may create the summary but must not create the events file as a side effect.
  EXPECT_FALSE(fs::exists(events_path));
  // Pins the layout on disk: two-space indent, key order and no newline at the end. The absent
  // events file is described by a fingerprint of zero bytes and zero time.
  EXPECT_EQ(test::read_text(summary_path),
            "{\n  \"schema_version\": 4,\n  \"provider_tokens\": {\n    \"observed\": false,\n    \"input\": 0,\n"
            "    \"output\": 0,\n    \"cache_read_input\": 0,\n    \"cache_creation_input\": 0\n  },\n"
            "  \"updated_at_ms\": 0,\n  \"source_events\": {\n    \"bytes\": 0,\n    \"modified_ms\": 0\n  }\n}");
}

// A stored summary claiming input 999 against events that give 10: kept
// while valid, else rebuilt from the events and written back.
TEST_F(UsageFiles, WhichStoredSummariesAreValid) {
  append(response(900, 10, 5));
  // Taken after the append, since an append changes the file's size. No case below touches the
  // events, so this one fingerprint holds for the whole table.
  const auto current = fingerprint();
  // Doubled braces are how fmt writes a literal brace.
  const std::string matching = fmt::format(R"("source_events": {{"bytes": {}, "modified_ms": {}}})", current.bytes,
                                           current.modified_ms);
  // The events add up to 10, so the input that comes back tells where the summary came from: 999
  // from the file, 10 from a rebuild.
  const std::string tokens = R"("provider_tokens": {"input": 999, "output": 1})";
  // A missing schema version and unknown keys are tolerated; another version, a missing or
  // different fingerprint, a repeated key, a wrong type or broken JSON each force a rebuild.
  struct Case {
    const char* name;
    std::string text;
    bool kept;
  } cases[] = {
      {"valid", "{\"schema_version\": 4, " + tokens + ", " + matching + "}", true},
      {"without schema_version", "{" + tokens + ", " + matching + "}", true},
      {"unknown keys", "{\"note\": [1], " + tokens + ", " + matching + "}", true},
      {"schema 3", "{\"schema_version\": 3, " + tokens + ", " + matching + "}", false},
      {"without source_events", "{" + tokens + "}", false},
      {"stale source_events", "{" + tokens + R"(, "source_events": {"bytes": 1, "modified_ms": 2}})", false},
      {"a repeated key", "{" + tokens + ", " + tokens + ", " + matching + "}", false},
      {"a wrong type", "{\"updated_at_ms\": \"soon\", " + tokens + ", " + matching + "}", false},
      {"not JSON", "{\"schema_version\": 4, " + tokens, false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    test::write_text(summary_path, c.text);
    auto summary = load_usage_summary(folder);
    ASSERT_TRUE(summary) << c.name << ": " << summary.error();
    EXPECT_EQ(summary->provider_tokens.input, c.kept ? 999u : 10u) << c.name;
    // Comparing the bytes catches a needless rewrite: the cases with an unknown key or without a
    // version would come back as different text.
    if (c.kept) {
      EXPECT_EQ(test::read_text(summary_path), c.text) << c.name << ": a valid summary is not rewritten";
    } else {
      // The stored texts carry no usable update time, so 900 can come only from the event.
      EXPECT_EQ(summary->updated_at_ms, 900u) << c.name;
      EXPECT_EQ(summary->source_events, current) << c.name;
      EXPECT_EQ(*load_usage_summary(folder), *summary) << c.name << ": written back";
    }
  }

  // Bytes that are not UTF-8 are an error for the caller, whereas text that is merely broken JSON
  // is rebuilt without one.
  test::write_text(summary_path, "{\"schema_version\": 4, \xff}");
  auto unreadable = load_usage_summary(folder);
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().starts_with("Failed to read " + summary_path.string() + ": ")) << unreadable.error();
}

// A summary read once is not read again while its file stays as it was and
// its events do not change; a file rewritten in place to the same size, or
// events that grew, are read afresh.
TEST_F(UsageFiles, ASummaryKeptFromAnEarlierReadFollowsItsFileAndItsEvents) {
  append(response(900, 10, 5));
  const auto current = fingerprint();
  // Both inputs used below have three digits, so the two texts have equal length and the file's
  // size cannot reveal the rewrite.
  auto summary_text = [&](int input) {
    return fmt::format(R"({{"schema_version": 4, "provider_tokens": {{"input": {}, "output": 1}}, )"
                       R"("source_events": {{"bytes": {}, "modified_ms": {}}}}})",
                       input, current.bytes, current.modified_ms);
  };
  // Only a file changed a while before it is read is kept: wait until this one's change is a second old.
  auto wait_until_settled = [&] {
    // The deadline uses the steady clock, so setting the system time cannot stretch or cut it. The
    // file's age is measured on the real-time clock, which is the one file times follow.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      struct stat info {};
      ASSERT_EQ(::stat(summary_path.c_str(), &info), 0);
      struct timespec now {};
      ::clock_gettime(CLOCK_REALTIME, &now);
      // Whole seconds are compared, so a difference of 1 may be a mere moment: changed at 10.9 and
      // read at 11.0 gives 1 after 0.1 s. A difference of 2 means that more than one second has
      // passed, as from 10.9 to 12.0.
      if (now.tv_sec - info.st_ctim.tv_sec >= 2) return;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  };
  // Returns 0 when the load fails, a value that no expectation below accepts.
  auto input = [&] {
    auto summary = load_usage_summary(folder);
    EXPECT_TRUE(summary) << summary.error();
    return summary ? summary->provider_tokens.input : 0;
  };

  test::write_text(summary_path, summary_text(111));
  // Without the wait the file would be too fresh to be kept, and the second read would not
  // exercise the kept copy.
  wait_until_settled();
  EXPECT_EQ(input(), 111u);
  EXPECT_EQ(input(), 111u) << "asked again";
  test::write_text(summary_path, summary_text(222));  // the same length, in place
  EXPECT_EQ(input(), 222u) << "rewritten in place";

  // Lets the 222 summary be kept as well, so the append that follows is tested against a kept
  // copy.
  wait_until_settled();
  EXPECT_EQ(input(), 222u);
  append(response(950, 5, 1));
  // 10 + 5 = 15. The summary file has not changed since the last read, so only the events' new
  // fingerprint can show that 222 is out of date.
  EXPECT_EQ(input(), 15u) << "its events grew: rebuilt from them";
}

TEST_F(UsageFiles, AnOlderCacheReadCountIsCarriedOverOnce) {
  append(response(900, 10, 5));
  const auto current = fingerprint();
  const std::string matching = fmt::format(R"("source_events": {{"bytes": {}, "modified_ms": {}}})", current.bytes,
                                           current.modified_ms);
  // Has neither a cache count nor `observed`, so a true flag in a kept summary must come from the
  // carry-over.
  const std::string zero_cache = R"("provider_tokens": {"input": 10, "output": 5})";
  // `cached_input` wins over `cachedInput` even when it is 0, so the 9 is not used. Negative and
  // fractional counts are ignored, and a stored count of 5 is not replaced by 42. In the stale
  // case the flag is true because the event reported usage, while the cache count is the event's
  // own 0.
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t cache_read;
    bool observed;
  } cases[] = {
      {"cached_input", "{" + zero_cache + ", " + matching + R"(, "tokens": {"cached_input": 42}})", 42, true},
      {"cachedInput", "{" + zero_cache + ", " + matching + R"(, "tokens": {"cachedInput": 42}})", 42, true},
      {"zero", "{" + zero_cache + ", " + matching + R"(, "tokens": {"cached_input": 0, "cachedInput": 9}})", 0, false},
      {"negative", "{" + zero_cache + ", " + matching + R"(, "tokens": {"cached_input": -3}})", 0, false},
      {"fractional", "{" + zero_cache + ", " + matching + R"(, "tokens": {"cached_input": 4.5}})", 0, false},
      {"a count already there",
       R"({"provider_tokens": {"input": 10, "cache_read_input": 5}, )" + matching + R"(, "tokens": {"cached_input": 42}})",
       5, false},
      {"stale: rebuilt, the carry-over dropped",
       "{" + zero_cache + R"(, "source_events": {"bytes": 1}, "tokens": {"cached_input": 42}})", 0, true},
  };
  for (const auto& c : cases) {
    test::write_text(summary_path, c.text);
    auto summary = load_usage_summary(folder);
    ASSERT_TRUE(summary) << c.name << ": " << summary.error();
    EXPECT_EQ(summary->provider_tokens.cache_read_input, c.cache_read) << c.name;
    EXPECT_EQ(summary->provider_tokens.observed, c.observed) << c.name;
    if (c.cache_read == 42) {
      // Parses the file directly instead of loading it again, because a second load could carry
      // the count over once more and hide that it was never stored.
      auto stored = runtime::session_usage_summary_from_json(infra::OrderedJson::parse(test::read_text(summary_path)));
      EXPECT_EQ(stored->provider_tokens.cache_read_input, 42u) << c.name << ": written back";
    }
  }
}

TEST_F(UsageFiles, AnEventAfterATornLineStaysWhole) {
  fs::create_directories(folder);
  // The second line stops in mid-string with no newline, as an interrupted write would leave it.
  test::write_text(events_path, std::string(response_line) + "\n" + R"({"type":"response_comp)");
  auto summary = record_response_completed(folder, {.session_id = "s1", .request_id = "r2", .timestamp_ms = 950},
                                           {.input_tokens = 7, .output_tokens = 1});
  ASSERT_TRUE(summary) << summary.error();
  // 10 from the whole first line plus 7 from the new response.
  EXPECT_EQ(summary->provider_tokens.input, 17u) << "the torn line is skipped, the new one read";
  EXPECT_EQ(summary->updated_at_ms, 950u);
  const std::string text = test::read_text(events_path);
  EXPECT_TRUE(text.ends_with("}\n")) << text;
  // The append has to end the torn line with a newline first. Otherwise the new event would be
  // glued to the fragment and both would be skipped as one malformed line.
  EXPECT_NE(text.find("{\"type\":\"response_comp\n{\"type\":\"response_completed\""), std::string::npos) << text;
  // The summary returned by recording must equal one folded from the whole file, torn line
  // included.
  EXPECT_EQ(*rebuild_usage_summary(folder), *summary);
}

TEST_F(UsageFiles, AFailedAppendLeavesTheSummaryAsItWas) {
  // Leaves a valid summary on disk for the failing record to be compared with.
  ASSERT_TRUE(record_response_completed(folder, {.session_id = "s1", .timestamp_ms = 1}, {.input_tokens = 3}));
  const std::string before = test::read_text(summary_path);
  fs::remove(events_path);
  fs::create_directories(events_path);  // the events file's place taken by a folder
  auto failed = record_response_completed(folder, {.session_id = "s1", .timestamp_ms = 2}, {.input_tokens = 4});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Failed to open " + events_path.string() + ": ")) << failed.error();
  // Recording must not store the new total unless its event was appended; otherwise the summary
  // would count 4 input tokens that no event backs.
  EXPECT_EQ(test::read_text(summary_path), before);
}

}  // namespace
}  // namespace ostrel::llm
