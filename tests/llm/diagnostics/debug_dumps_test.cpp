// Debug dumps as files on disk: request bodies with their index lines, raw
// stream records, and the clean-up of the shared dump folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "infra/clock.hpp"
#include "infra/log/log.hpp"
#include "infra/text/json.hpp"
#include "llm/diagnostics/dump_folder.hpp"
#include "llm/diagnostics/payload_dump.hpp"
#include "llm/diagnostics/raw_sse_dump.hpp"
#include "log_fixture.hpp"

namespace ostrel::llm {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// 2025-03-01T10:15:02.123Z
const infra::SystemTime kFixedTime = infra::SystemTime{} + std::chrono::milliseconds(1740824102123);

// Yields nothing when index.jsonl does not exist, because getline fails at once on a stream that
// did not open. Tests therefore either assert the size first or read the first entry with at(0),
// which throws instead of reading past the end.
std::vector<Json> index_lines(const fs::path& folder) {
  std::vector<Json> lines;
  std::ifstream in(folder / "index.jsonl");
  for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
  return lines;
}

// The existence check comes first because directory_iterator throws on a missing folder. Directory
// order is unspecified, so the names are sorted bytewise to make exact list comparisons possible;
// uppercase sorts first, which puts notes.JSON ahead of notes.txt.
std::vector<std::string> file_names(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class DebugDumps : public ::testing::Test {
 protected:
  // Every file name, timestamp and age in these tests derives from this one instant. Members are
  // built before the constructor body and destroyed after the destructor body, so the clock is
  // pinned only while the temporary home exists.
  DebugDumps() { infra::set_clock_for_tests([] { return kFixedTime; }); }
  ~DebugDumps() override { infra::set_clock_for_tests({}); }

  // Step 3 and attempt 1 are what appear as step3_try1 in the expected file names. The default id
  // contains a slash, so an ordinary dump also shows that the id is made fit for a file name.
  DumpRequest request(std::string provider = "openai", std::string request_id = "req/1") const {
    return DumpRequest{provider, "openai_chat_completions", "s1", std::move(request_id), 3, 1, folder, std::nullopt};
  }

  // Must stay declared before folder, whose initialiser reads the home path; members are
  // initialised in declaration order.
  test::LoggedHome logged{"debug"};
  fs::path folder = logged.home.path() / "sessions" / "s1" / "payload_dumps";
};

TEST(DumpNames, SanitizedSegmentsAndSettings) {
  // Each unsuitable character becomes one underscore without merging runs, so two spaces give two.
  // Underscores at the ends are then dropped while dashes stay, and a segment with nothing left
  // becomes "unknown".
  const std::vector<std::pair<std::string, std::string>> segments = {
      {" ", "_"},         {"/", "_"},       {"a  b", "a__b"},   {"__a-b__", "a-b"}, {"-a-", "-a-"},
      {"日本語", "unknown"}, {"", "unknown"}, {"a.b/c", "a_b_c"}, {"x\xffy", "x_y"},
  };
  for (const auto& [text, expected] : segments) {
    // An underscore marks a single character that is tested twice: between two letters it is
    // replaced, while alone its underscore is trimmed away and the fallback name results.
    if (expected == "_") {
      EXPECT_EQ(sanitize_filename_segment("a" + text + "b"), "a_b") << text;
      EXPECT_EQ(sanitize_filename_segment(text), "unknown");
    } else {
      EXPECT_EQ(sanitize_filename_segment(text), expected) << text;
    }
  }
  // Zero, negative numbers, text, a lone sign and a number too large for 64 bits are all refused
  // in favour of the default of 3 days.
  for (const char* fallback : {"0", "-2", "abc", "", "+", "99999999999999999999"}) {
    EXPECT_EQ(dump_retention_days(fallback), 3) << fallback;
  }
  EXPECT_EQ(dump_retention_days(" +7 "), 7);
  for (const char* fallback : {"0", "-5", "mb", "", "+"}) EXPECT_EQ(dump_max_total_mb(fallback), 100u) << fallback;
  EXPECT_EQ(dump_max_total_mb("+20"), 20u);
  EXPECT_EQ(dump_file_time(kFixedTime), "20250301T101502.123Z");
  EXPECT_EQ(dump_rfc3339_millis(kFixedTime), "2025-03-01T10:15:02.123Z");
}

TEST(DumpNames, ToolDefinitionNames) {
  EXPECT_EQ(payload_tool_definition_name(Json::parse(R"({"function":{"name":"files"},"name":"x"})")), "files");
  EXPECT_EQ(payload_tool_definition_name(Json::parse(R"({"name":"search"})")), "search");
  // A function object takes precedence over the outer name even when its own name is unusable: the
  // number 5 gives no name at all, not "x".
  EXPECT_EQ(payload_tool_definition_name(Json::parse(R"({"function":{"name":5},"name":"x"})")), std::nullopt);
  // Only string values of "text" are collected, in array order; an element without the key or with
  // a number there is skipped without an error.
  EXPECT_EQ(collect_payload_dump_texts(Json::parse(R"([{"text":"a"},{"type":"x"},{"text":1},{"text":"b"}])")),
            (std::vector<std::string>{"a", "b"}));
}

TEST_F(DebugDumps, ABodyIsWrittenWithItsIndexLine) {
  Json payload = Json::parse(R"({
    "model": "m",
    "tools": [{"type":"function","function":{"name":"files"}}, {"name":"search"}, {"function":{"name":1},"name":"no"}],
    "messages": [
      {"role":"system","content":"be brief"},
      {"role":"user","content":"{\"mode\":\"working_set_v1\",\"files\":[]}"},
      {"role":"user","content":[{"type":"runtime_payload","mode":"registry_v1"}]},
      {"role":"assistant","content":"see prompt_view rows"},
      {"role":"user","content":[{"type":"text","text":"q","cache_control":{"type":"ephemeral"}}]},
      {"role":"user","content":"{\"schema\":\"progress_v1\"}"}
    ]})");
  auto r = request();
  r.turn_diagnostics = Json{{"turn", 1}};
  maybe_dump_chat_payload(r, payload);

  // The id req/1 appears as req_1 after the req- prefix that marks a request body. Raw stream
  // files carry sse- in the same place.
  const std::string name = "openai_req-req_1_step3_try1_20250301T101502.123Z.json";
  EXPECT_EQ(file_names(folder), (std::vector<std::string>{"index.jsonl", name}));
  std::ifstream body(folder / name);
  std::string text((std::istreambuf_iterator<char>(body)), {});
  // The body file is indented by two spaces, unlike the one-line index records, and must match the
  // payload byte for byte.
  EXPECT_EQ(text, infra::json_dump(payload, 2));

  auto lines = index_lines(folder);
  ASSERT_EQ(lines.size(), 1u);
  const Json& line = lines[0];
  EXPECT_EQ(line["request_id"], "req/1");
  EXPECT_EQ(line["file_name"], name);
  EXPECT_EQ(line["created_at_utc"], "2025-03-01T10:15:02.123Z");
  // The names are joined by a newline in request order before hashing. The third tool has a number
  // as its function name, so it adds nothing.
  EXPECT_EQ(line["tool_names_hash"], infra::hash_identifier("files\nsearch"));
  EXPECT_EQ(line["system_prompt_hash"], infra::hash_identifier("be brief"));
  // Six messages less the system one leave five, of which the prefix sample below takes only four.
  EXPECT_EQ(line["non_system_message_count"], 5);
  EXPECT_EQ(line["message_prefix_sample_count"], 4);
  // The index counts from the start of the whole messages array, system message included: the
  // message with cache_control is messages[4], though it is only the fourth non-system one.
  EXPECT_EQ(line["cache_breakpoint_msg_index"], 4);
  EXPECT_EQ(line["lane_bytes"].size(), 4u);
  // The size is that of the whole serialised message, role and JSON punctuation included, not just
  // of its content string.
  EXPECT_EQ(line["working_set_bytes"], infra::json_dump(payload["messages"][1]).size());
  EXPECT_TRUE(line["transcript_has_prompt_view"]);
  EXPECT_TRUE(line["transcript_has_search_rows"]);
  EXPECT_FALSE(line["transcript_has_raw_payload"]);
  EXPECT_EQ(line["turn_diagnostics"], Json({{"turn", 1}}));
  // The line is compact with its keys in ascending order.
  std::ifstream in(folder / "index.jsonl");
  std::string raw;
  std::getline(in, raw);
  EXPECT_EQ(raw, infra::json_dump(line));
  EXPECT_NE(logged.log().find("[llm] payload_dump_written provider=openai request=req/1 step=3 attempt=1"),
            std::string::npos);
}

// This body keeps its turns under "contents", so the summary fields that are built from "messages"
// take their empty values while the index line is still written.
TEST_F(DebugDumps, AGeminiBodyHasNoMessagesToSummarise) {
  maybe_dump_chat_payload(request("gemini"),
                          Json::parse(R"({"contents":[{"role":"user"}],"systemInstruction":{"parts":[]}})"));
  auto line = index_lines(folder).at(0);
  EXPECT_EQ(line["non_system_message_count"], 0);
  // Zero would be a valid message position, so -1 stands for no breakpoint.
  EXPECT_EQ(line["cache_breakpoint_msg_index"], -1);
  EXPECT_EQ(line["lane_bytes"], Json::object());
  EXPECT_EQ(line["system_prompt_hash"], infra::hash_identifier(""));
  EXPECT_EQ(line["tool_names_hash"], infra::hash_identifier(""));
  // The sample is hashed as JSON text, so an empty sample is the two characters of an empty array.
  EXPECT_EQ(line["message_prefix_sample_hash"], infra::hash_identifier("[]"));
}

TEST(DebugDumpProfiles, NothingOutsideDebug) {
  for (const char* profile : {"release", "support"}) {
    // A new home on each pass gives each profile its own folder and log, so one profile's output
    // cannot hide in the other's result.
    test::LoggedHome logged(profile);
    // The raw stream switch is on here to show that the profile outranks it: maybe_create still
    // returns null.
    logged.home.set_env("OSTREL_DUMP_RAW_SSE", "1");
    auto folder = logged.home.path() / "payload_dumps";
    DumpRequest r{"openai", "g", "s", "r", 1, 1, folder, std::nullopt};
    maybe_dump_chat_payload(r, Json::object());
    EXPECT_EQ(RawSseDump::maybe_create(r), nullptr);
    // The folder itself must not appear either, so the profile has to be checked before any
    // directory is created.
    EXPECT_FALSE(fs::exists(folder)) << profile;
    EXPECT_EQ(logged.log().find("dump"), std::string::npos);
  }
}

// Creates a file of an exact size whose modification time lies age_ms before the fixed clock,
// since the clean-up judges both age and size.
void write_file(const fs::path& path, std::size_t bytes, std::int64_t age_ms) {
  // The unnamed stream is closed at the end of this statement. That has to happen before the times
  // are set, because a later flush would replace them with the real current time.
  std::ofstream(path) << std::string(bytes, 'x');
  auto when = infra::unix_millis(kFixedTime) - age_ms;
  struct timespec times[2];
  // Whole seconds and the remaining milliseconds are stored apart: for age 0, 1740824102123 ms
  // becomes 1740824102 s and 123,000,000 ns.
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when / 1000);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((when % 1000) * 1'000'000);
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

TEST_F(DebugDumps, CleanupTrimsByAgeThenSizeAndSparesOtherFiles) {
  // A directory whose name ends like a dump file, to show that the clean-up leaves directories
  // alone.
  fs::create_directories(folder / "sub.json");
  constexpr std::int64_t kDay = 86'400'000;
  // One millisecond past the default three days, the smallest age that is removed.
  write_file(folder / "old_req-a_step1_try1_x.json", 10, 3 * kDay + 1);
  write_file(folder / "edge_req-a_step1_try1_x.json", 10, 3 * kDay);  // exactly at the cut-off: kept
  // Nine days old and still kept: the index, an uppercase extension and a foreign extension are
  // not dump files to the clean-up.
  write_file(folder / "index.jsonl", 10, 9 * kDay);
  write_file(folder / "notes.JSON", 10, 9 * kDay);
  write_file(folder / "notes.txt", 10, 9 * kDay);
  ASSERT_TRUE(cleanup_payload_dump_dir(folder).has_value());
  EXPECT_EQ(file_names(folder), (std::vector<std::string>{"edge_req-a_step1_try1_x.json", "index.jsonl",
                                                          "notes.JSON", "notes.txt", "sub.json"}));

  // 1 MiB cap: the oldest go first until the total fits; equal to the cap is enough.
  logged.home.set_env("LLM_DEBUG_DUMP_MAX_TOTAL_MB", "1");
  fs::remove(folder / "edge_req-a_step1_try1_x.json");
  // The three dumps total 1,648,576 bytes. Removing the oldest leaves 1,048,576, exactly 1 MiB.
  // The spared files still hold 30 bytes, so they cannot count towards the total, or b would have
  // to go too.
  write_file(folder / "a_req-a_step1_try1_x.json", 600'000, 3000);
  write_file(folder / "b_sse-b_step1_try1_x.jsonl", 300'000, 2000);
  write_file(folder / "c_req-c_step1_try1_x.json", 748'576, 1000);  // b + c is the cap exactly
  ASSERT_TRUE(cleanup_payload_dump_dir(folder).has_value());
  EXPECT_FALSE(fs::exists(folder / "a_req-a_step1_try1_x.json"));
  EXPECT_TRUE(fs::exists(folder / "b_sse-b_step1_try1_x.jsonl"));
  EXPECT_TRUE(fs::exists(folder / "c_req-c_step1_try1_x.json"));
}

TEST_F(DebugDumps, CleanupNeverDeletesAnotherRunningRequestsFiles) {
  logged.home.set_env("LLM_DEBUG_DUMP_MAX_TOTAL_MB", "1");
  fs::create_directories(folder);
  // About 104 days old, far past the retention limit, so its survival shows that a hold protects
  // against the age rule as well as the size rule.
  write_file(folder / "openai_req-busy_step1_try1_x.json", 900'000, 9'000'000'000);
  write_file(folder / "openai_sse-busy_step1_try1_x.jsonl", 900'000, 5000);
  write_file(folder / "openai_req-done_step1_try1_x.json", 900'000, 4000);
  {
    // The hold lasts until the closing brace. It covers both the req- and the sse- file of the id,
    // although the clean-up is called on behalf of another request.
    DumpRequestHold busy("busy");
    ASSERT_TRUE(cleanup_payload_dump_dir(folder, "mine").has_value());
    EXPECT_TRUE(fs::exists(folder / "openai_req-busy_step1_try1_x.json"));
    EXPECT_TRUE(fs::exists(folder / "openai_sse-busy_step1_try1_x.jsonl"));
    EXPECT_TRUE(fs::exists(folder / "openai_req-done_step1_try1_x.json"));  // within the cap without busy's files
  }
  // Once the request has ended its files are trimmed like any other.
  ASSERT_TRUE(cleanup_payload_dump_dir(folder, "mine").has_value());
  // This one falls to age. The other two then total 1,800,000 bytes, over the 1,048,576 cap, so
  // the older stream file goes and the finished request's 900,000 bytes fit.
  EXPECT_FALSE(fs::exists(folder / "openai_req-busy_step1_try1_x.json"));
  EXPECT_FALSE(fs::exists(folder / "openai_sse-busy_step1_try1_x.jsonl"));
  EXPECT_TRUE(fs::exists(folder / "openai_req-done_step1_try1_x.json"));
}

TEST_F(DebugDumps, AnUnreadableEntryDoesNotStopTheCleanup) {
  logged.home.set_env("LLM_DEBUG_DUMP_MAX_TOTAL_MB", "1");
  fs::create_directories(folder);
  fs::create_symlink("loop.json", folder / "loop.json");  // stat fails: too many links
  write_file(folder / "a_req-a_step1_try1_x.json", 600'000, 9'000'000'000);
  write_file(folder / "b_req-b_step1_try1_x.json", 600'000, 2000);
  write_file(folder / "c_req-c_step1_try1_x.json", 600'000, 1000);
  auto result = cleanup_payload_dump_dir(folder);
  // The error is returned only after the rest of the folder has been handled: the checks below
  // find both the age rule and the size rule applied.
  ASSERT_FALSE(result.has_value());
  EXPECT_FALSE(result.error().empty());
  EXPECT_FALSE(fs::exists(folder / "a_req-a_step1_try1_x.json"));  // by age
  EXPECT_FALSE(fs::exists(folder / "b_req-b_step1_try1_x.json"));  // by size
  EXPECT_TRUE(fs::exists(folder / "c_req-c_step1_try1_x.json"));

  // The dump reports it and carries on.
  maybe_dump_chat_payload(request(), Json::object());
  auto log = logged.log();
  EXPECT_NE(log.find("\"status\":\"cleanup_failed\""), std::string::npos);
  EXPECT_NE(log.find("payload_dump_written"), std::string::npos);
}

TEST(RawSseSetting, AcceptedValues) {
  // Surrounding spaces and letter case do not matter, but the word must match in full: "y" and
  // "enabled" leave the dump off, as does an unset variable.
  for (const char* on : {" TRUE ", "Yes", "on", "1"}) EXPECT_TRUE(raw_sse_dump_switched_on(on)) << on;
  for (const char* off : {"2", "enabled", "y", ""}) EXPECT_FALSE(raw_sse_dump_switched_on(off)) << off;
  EXPECT_FALSE(raw_sse_dump_switched_on(std::nullopt));
}

TEST_F(DebugDumps, RawStreamRecordsEveryPieceInOrder) {
  logged.home.set_env("OSTREL_DUMP_RAW_SSE", "yes");
  auto r = request("anthropic", "r2");
  r.endpoint_group = "anthropic_messages_raw_sse";
  // Only an object is copied to the index line; for this string the key is left out altogether, as
  // checked below.
  r.turn_diagnostics = Json("not an object");
  {
    auto dump = RawSseDump::maybe_create(r);
    ASSERT_NE(dump, nullptr);
    EXPECT_EQ(dump->file_name(), "anthropic_sse-r2_step3_try1_20250301T101502.123Z.jsonl");
    // The last byte is not valid UTF-8. The record's bytes_len of 10 counts the bytes as received,
    // while its data holds the three-byte replacement character so that the line stays valid JSON.
    dump->record_chunk("data: {\"a\xff");
    // A blank event name is recorded as null, and a padded one is trimmed.
    dump->record_frame("  ", "{\"a\":1}");
    dump->record_frame(" delta ", "x");
    // Empty trailing data writes no record and uses up no sequence number, so five calls leave
    // four records numbered 1 to 4.
    dump->record_trailing("");
    dump->record_trailing("rest");
  }
  auto index = index_lines(folder).at(0);
  EXPECT_EQ(index["raw_sse"], true);
  EXPECT_EQ(index["enabled_by"], "OSTREL_DUMP_RAW_SSE");
  EXPECT_EQ(index["endpoint_group"], "anthropic_messages_raw_sse");
  EXPECT_FALSE(index.contains("turn_diagnostics"));

  std::vector<Json> records;
  std::ifstream in(folder / "anthropic_sse-r2_step3_try1_20250301T101502.123Z.jsonl");
  for (std::string line; std::getline(in, line);) records.push_back(Json::parse(line));
  ASSERT_EQ(records.size(), 4u);
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i]["seq"], i + 1);
  EXPECT_EQ(records[0]["kind"], "chunk");
  EXPECT_EQ(records[0]["bytes_len"], 10);
  EXPECT_EQ(records[0]["data"], "data: {\"a\xEF\xBF\xBD");
  EXPECT_EQ(records[1]["event"], nullptr);
  EXPECT_EQ(records[2]["event"], "delta");
  EXPECT_EQ(records[3]["kind"], "trailing_buffer");
  EXPECT_EQ(records[3]["ts_ms"], infra::unix_millis(kFixedTime));
  EXPECT_NE(logged.log().find("[llm] raw_sse_dump_enabled provider=anthropic request=r2 step=3 attempt=1 file="),
            std::string::npos);
}

TEST_F(DebugDumps, AFailedWriteSwitchesTheRawDumpOffWithOneWarning) {
  logged.home.set_env("OSTREL_DUMP_RAW_SSE", "1");
  fs::create_directories(folder);
  // On Linux this device opens normally and fails each write for lack of space, so creation
  // succeeds and the first record fails. The link must carry the exact name the dump will choose,
  // which the fixed clock makes predictable.
  fs::create_symlink("/dev/full", folder / "openai_sse-r3_step3_try1_20250301T101502.123Z.jsonl");
  auto dump = RawSseDump::maybe_create(request("openai", "r3"));
  ASSERT_NE(dump, nullptr);
  dump->record_chunk("a");
  dump->record_chunk("b");
  EXPECT_TRUE(dump->disabled());
  auto log = logged.log();
  auto first = log.find("\"status\":\"write_failed\"");
  ASSERT_NE(first, std::string::npos) << log;
  // The search resumes just after the first hit, so the second chunk must not have logged another
  // warning.
  EXPECT_EQ(log.find("\"status\":\"write_failed\"", first + 1), std::string::npos);
  EXPECT_NE(log.find("\"endpoint_group\":\"llm_raw_sse_dump\""), std::string::npos);
}

}  // namespace
}  // namespace ostrel::llm
