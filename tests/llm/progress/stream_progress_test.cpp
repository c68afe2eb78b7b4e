// The "chat:progress" events of a streaming step, as the interface receives them.
#include <gtest/gtest.h>

#include <thread>

#include "app/chat_events.hpp"
#include "llm/progress/stream_progress.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;

// Collects what the emitter sends so a test can count and read it. The listener captures this, so
// it fills the list of the very fixture the test runs on, and gtest builds a new fixture for each
// test: counts start at zero.
struct ProgressEvents : ::testing::Test {
  infra::EventEmitter emitter;
  std::vector<infra::OrderedJson> events;
  ProgressEvents() {
    emitter.listen(std::string(app::chat_progress_event), [this](const infra::OrderedJson& e) { events.push_back(e); });
  }
  // at() throws for an event that never came, so a short list fails the test instead of reading
  // past its end. The result is the inner progress object; request_id sits one level above it.
  const infra::OrderedJson& progress(std::size_t i = 0) { return events.at(i)["progress"]; }
};

TEST_F(ProgressEvents, DraftTextCarriesTheTextRoleAndSkipsEmptyDeltas) {
  emit_draft_text_progress(emitter, "r1", 3, "");
  emit_draft_text_progress(emitter, "r1", 3, "Hel");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["request_id"], "r1");
  EXPECT_EQ(progress()["type"], "text");
  EXPECT_EQ(progress()["textRole"], "draft");
  EXPECT_EQ(progress()["text"], "Hel");
  EXPECT_EQ(progress()["step"], 3);
  EXPECT_TRUE(progress().contains("timestamp"));
  EXPECT_FALSE(progress().contains("toolName"));
}

TEST(StreamToolProgressArgs, UnfinishedFileWritesShowFieldsAndSizeNeverContent) {
  struct Case {
    std::string raw;
    Json expected;  // null: none
  };
  // The least an unfinished write shows. The case with "content":1 stays at exactly this, since a
  // value that is not a string gets no size.
  const Json base = {{"action", "write"}, {"content_generating", true}, {"content_redacted", true}};
  // update overwrites keys base already has, which is how the append case replaces "write".
  auto with = [&](Json extra) {
    Json out = base;
    out.update(extra);
    return out;
  };
  // Raw strings keep the backslash, so an escape is read as it streams: \n is two bytes of input
  // but one character and one byte of content. é\"x gives 3 characters and 2 + 1 + 1 = 4 bytes.
  // When path_ref and path both came, only path_ref is shown. A sequence sent as a string, or too
  // large for 64 bits, is left out while the other fields stay.
  std::vector<Case> cases = {
      {R"({"action":"write","path":"a.txt","content":"abc)",
       with({{"path", "a.txt"}, {"content_chars", 3}, {"content_bytes_estimate", 3}})},
      {R"({"action":"write","content":"\n)", with({{"content_chars", 1}, {"content_bytes_estimate", 1}})},
      {R"({"action":"write","content":  )", with({{"content_chars", 0}, {"content_bytes_estimate", 0}})},
      {R"({"action":"write","content":1)", base},
      {R"({"action":"append","path_ref":"r","path":"p","write_id":"w","sequence": 7,"cont)",
       with({{"action", "append"}, {"path_ref", "r"}, {"write_id", "w"}, {"sequence", 7}})},
      {R"({"action":"write","content":"é\"x)", with({{"content_chars", 3}, {"content_bytes_estimate", 4}})},
      // Escapes count as what they stand for, a surrogate pair as one character of four bytes.
      {R"({"action":"write","content":"\u00e9\uD83D\uDE00\u4e2)", with({{"content_chars", 3}, {"content_bytes_estimate", 6}})},
      {R"({"action":"write","sequence":"7","content":"x)", with({{"content_chars", 1}, {"content_bytes_estimate", 1}})},
      {R"({"action":"write","sequence":99999999999999999999,"content":")",
       with({{"content_chars", 0}, {"content_bytes_estimate", 0}})},
      {R"({"action":"read","path":"a.txt)", nullptr},
  };
  for (const Case& c : cases) {
    auto args = build_stream_tool_progress_args("Files", c.raw);
    if (c.expected.is_null()) {
      EXPECT_FALSE(args) << c.raw;
    } else {
      // ASSERT, because the next line dereferences the optional; a failure here also skips the
      // cases after it.
      ASSERT_TRUE(args) << c.raw;
      EXPECT_EQ(*args, c.expected) << c.raw;
    }
  }
  // Cut-off arguments of another tool give nothing at all, not a partial object.
  EXPECT_FALSE(build_stream_tool_progress_args("web_search", R"({"query":"ab)"));
}

// Without the skill service (which sizes the content) a parsed write still never shows it.
TEST(StreamToolProgressArgs, ParsedCallsKeepTheirArgumentsButFileContentIsLeftOut) {
  auto read = build_stream_tool_progress_args("files", R"({"action":"read","path":"a"})");
  EXPECT_EQ(read, (Json{{"action", "read"}, {"path", "a"}}));
  auto write = build_stream_tool_progress_args("files", R"({"action":"write","path":"a","content":"héllo"})");
  EXPECT_EQ(write, (Json{{"action", "write"}, {"path", "a"}, {"content_redacted", true}}));
}

TEST_F(ProgressEvents, ToolCardsArePreparingOnlyForFileWritesBeingGenerated) {
  // c1 is cut inside its content, c2 is a complete read and c3 has no arguments, so only the first
  // may show as preparing.
  emit_tool_progress(emitter, "r", 1, "c1", "files",
                     build_stream_tool_progress_args("files", R"({"action":"write","content":"secret)"));
  emit_tool_progress(emitter, "r", 1, "c2", "files", build_stream_tool_progress_args("files", R"({"action":"read"})"));
  emit_tool_progress(emitter, "r", 1, "c3", "web_search", std::nullopt);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(progress(0)["status"], "preparing");
  EXPECT_EQ(progress(0)["toolCallId"], "c1");
  // Searches the whole dumped event, so the content may not turn up in a field outside args
  // either.
  EXPECT_EQ(infra::json_dump(events[0]).find("secret"), std::string::npos);
  EXPECT_EQ(progress(1)["status"], "executing");
  EXPECT_EQ(progress(2)["status"], "executing");
  EXPECT_FALSE(progress(2).contains("args"));
}

TEST_F(ProgressEvents, HeartbeatReportsOnlyTheNewestFileWrite) {
  // The two writes differ in content length, 2 and 4 characters, so the size in the event also
  // tells which one was picked.
  ToolCallBuilders builders;
  builders["old"] = {.id = "old", .name = "files", .arguments = R"({"action":"write","path":"o","content":"ab)"};
  builders["new"] = {.id = "new", .name = "files", .arguments = R"({"action":"write","path":"n","content":"abcd)"};
  builders["read"] = {.id = "read", .name = "files", .arguments = R"({"action":"read","path":"x)"};
  // A start in the past gives an elapsed time without sleeping. It is checked only from below,
  // since the clock runs on until the call reads it.
  auto started = std::chrono::steady_clock::now() - std::chrono::milliseconds(1500);
  std::stop_source stop;

  // The id list runs from oldest to newest. "unknown" has no builder and is passed over, which
  // makes "new" the newest write; "old" gets no event of its own.
  ASSERT_TRUE(emit_openai_files_content_generation_heartbeat(emitter, "r", 2, started, builders,
                                                             {"old", "new", "unknown"}, stop.get_token()));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(progress()["toolCallId"], "new");
  EXPECT_EQ(progress()["status"], "preparing");
  EXPECT_EQ(progress()["args"]["heartbeat"], true);
  EXPECT_GE(progress()["args"]["elapsed_ms"].get<std::uint64_t>(), 1500u);
  EXPECT_EQ(progress()["args"]["content_chars"], 4);

  // A newer read is skipped: the older write is reported.
  ASSERT_TRUE(emit_openai_files_content_generation_heartbeat(emitter, "r", 2, started, builders, {"old", "read"},
                                                             stop.get_token()));
  EXPECT_EQ(progress(1)["toolCallId"], "old");

  // Once stop is requested the call returns the error and emits nothing: the count stays at the
  // two events from above.
  stop.request_stop();
  auto cancelled =
      emit_openai_files_content_generation_heartbeat(emitter, "r", 2, started, builders, {"old"}, stop.get_token());
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "E_REQUEST_CANCELLED");
  EXPECT_EQ(events.size(), 2u);
}

}  // namespace
}  // namespace ostrel::llm
