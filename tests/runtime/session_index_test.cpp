/*
 * Checks the two stored forms of chat sessions: the chat file in each session folder and the index
 * that lists sessions with title, times, message count and usage. Several tests compare a fast
 * path with a plain one, requiring the same value or the same error text: the header read against
 * the whole chat read, the index reader against a generic JSON read, and the direct entry writer
 * against a dump. The index tests use a fixture with a sessions folder and an index file; they
 * store chats, rebuild or load the index from them, then update or remove entries and read the
 * file back.
 */
#include "runtime/session_index.hpp"

#include <gtest/gtest.h>

#include "infra/text/json.hpp"
#include "runtime/upward_slots.hpp"
#include "runtime/stored_chat_session.hpp"
#include "support/session_store_fixture.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace {

using namespace ostrel::runtime;
namespace fs = std::filesystem;
using ostrel::infra::OrderedJson;

using ostrel::test::read_text;
using ostrel::test::write_text;

// The title is built from c.id because id has already been moved from. Messages are identical
// stubs, since the tests using them look at their number and not their content.
StoredChatSession chat(std::string id, std::uint64_t created, std::uint64_t updated, std::size_t messages = 0) {
  StoredChatSession c;
  c.id = std::move(id);
  c.title = "T " + c.id;
  c.created_at = created;
  c.updated_at = updated;
  for (std::size_t i = 0; i < messages; ++i) c.messages.push_back(OrderedJson{{"role", "user"}});
  return c;
}

// The observed flag is set even when both counts are 0, so usage(0, 0) stands for a summary that
// was read but holds no tokens.
SessionUsageSummary usage(std::uint64_t input, std::uint64_t output) {
  SessionUsageSummary s;
  s.provider_tokens.observed = true;
  s.provider_tokens.input = input;
  s.provider_tokens.output = output;
  s.updated_at_ms = 77;
  return s;
}

using IndexTest = ostrel::test::SessionStoreTest;

// Compares the file byte for byte: two-space indent, no final newline, and selectedModelId and
// contextUsage left out while unset, whereas the empty maps and starred are written. The message
// keeps "z" before "a", so keys inside messages must not be sorted.
TEST(StoredChat, FileShapeKeyOrderIndentAndLeftOutKeys) {
  ostrel::test::TempHome home;
  StoredChatSession c = chat("s1", 5, 6);
  c.title = "Plan";
  c.messages = OrderedJson::array({OrderedJson{{"z", 1}, {"a", 2}}});
  fs::path file = home.path() / kChatSessionFileName;
  ASSERT_TRUE(write_stored_chat_session(file, c));
  EXPECT_EQ(read_text(file),
            "{\n"
            "  \"id\": \"s1\",\n"
            "  \"title\": \"Plan\",\n"
            "  \"createdAt\": 5,\n"
            "  \"updatedAt\": 6,\n"
            "  \"messages\": [\n"
            "    {\n"
            "      \"z\": 1,\n"
            "      \"a\": 2\n"
            "    }\n"
            "  ],\n"
            "  \"progressByMessageId\": {},\n"
            "  \"operationSnapshotsByMessageId\": {},\n"
            "  \"starred\": false\n"
            "}");

  c.selected_model_id = "m";
  c.context_usage = OrderedJson{{"used", 3}};
  c.progress_by_message_id = OrderedJson{{"m1", OrderedJson::array({1})}};
  c.starred = true;
  ASSERT_TRUE(write_stored_chat_session(file, c));
  // Parsed with the ordered type because a sorting one would hide the order being checked. The
  // optional keys take fixed places: selectedModelId before messages, contextUsage before starred.
  auto parsed = ostrel::infra::ordered_json_parse(read_text(file));
  ASSERT_TRUE(parsed);
  std::vector<std::string> keys;
  for (const auto& [k, _] : parsed->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "createdAt", "updatedAt", "selectedModelId", "messages",
                                            "progressByMessageId", "operationSnapshotsByMessageId", "contextUsage",
                                            "starred"}));
  auto back = read_stored_chat_session(file);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, c);
}

TEST(StoredChat, ReadingDefaultsSanitisingAndErrors) {
  // Parsing accepts a blank title, zero times and an unknown key. Repairing the values is a
  // separate step, done by the sanitising call below.
  auto minimal = parse_stored_chat_session(R"({"id":"a","title":"  ","createdAt":0,"updatedAt":0,"extra":1})");
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_TRUE(minimal->messages.is_array() && minimal->messages.empty());
  EXPECT_FALSE(minimal->starred);
  EXPECT_FALSE(minimal->context_usage);
  // A zero time is replaced by the other time if that is set, so (0, 9) gives created 9 and (4, 0)
  // gives updated 4. When both are zero, both become 1.
  auto clean = sanitize_stored_chat_session(*minimal);
  EXPECT_EQ(clean.title, "New Task");
  EXPECT_EQ(clean.created_at, 1u);
  EXPECT_EQ(clean.updated_at, 1u);
  auto created_from_updated = sanitize_stored_chat_session(chat("x", 0, 9));
  EXPECT_EQ(created_from_updated.created_at, 9u);
  auto updated_from_created = sanitize_stored_chat_session(chat("x", 4, 0));
  EXPECT_EQ(updated_from_created.updated_at, 4u);

  struct Case {
    std::string text, error;
  };
  // The texts are compared in full, so the wording and the JSON field name, not the C++ member
  // name, are part of what callers can rely on.
  const Case cases[] = {
      {R"({"title":"t","createdAt":1,"updatedAt":1})", "missing field `id`"},
      {R"({"id":"a","createdAt":1,"updatedAt":1})", "missing field `title`"},
      {R"({"id":"a","title":"t","updatedAt":1})", "missing field `createdAt`"},
      {R"({"id":"a","title":"t","createdAt":-1,"updatedAt":1})",
       "invalid type for field `createdAt`: expected an unsigned 64-bit integer"},
      {R"({"id":"a","id":"b","title":"t","createdAt":1,"updatedAt":1})", "duplicate field `id`"},
      {R"({"id":"a","title":"t","createdAt":1,"updatedAt":1,"messages":{}})",
       "invalid type for field `messages`: expected an array"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_stored_chat_session(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.error);
  }
  // Repeated keys inside the passed-through values are not the record's own.
  EXPECT_TRUE(parse_stored_chat_session(
      R"({"id":"a","title":"t","createdAt":1,"updatedAt":1,"messages":[{"k":1,"k":2}]})"));

  ostrel::test::TempHome home;
  write_text(home.path() / "bad.json", "{oops");
  auto bad = read_stored_chat_session(home.path() / "bad.json");
  ASSERT_FALSE(bad);
  // The path and prefix are fixed, but the rest comes from the JSON parser, so it is left
  // unchecked.
  EXPECT_TRUE(bad.error().starts_with("Failed to parse " + (home.path() / "bad.json").string() + ": "))
      << bad.error();
}

// The header read of the index takes and refuses exactly what the whole read
// does, with the same error, whatever part of the file is wrong.
TEST(StoredChat, HeaderReadAgreesWithTheWholeRead) {
  // Left open after a comma on purpose: each text below adds its own remaining fields and its own
  // closing brace, or omits the brace to be malformed.
  const std::string head = R"({"id":"h","title":"Plan","createdAt":3,"updatedAt":4,)";
  // This nesting alone reaches the depth limit. Placed inside the messages array of the record it
  // goes two levels deeper, so it must be refused.
  const std::string deep = std::string(ostrel::infra::max_json_depth, '[') +
                           std::string(ostrel::infra::max_json_depth, ']');
  const std::vector<std::string> texts = {
      // Taken.
      head + R"("messages":[{"role":"user","content":"a\u00e9","parts":[{"n":1.5e3}]},"x",2],)"
             R"("progressByMessageId":{"m":[{"step":1}],"m":[]},"operationSnapshotsByMessageId":{"m":[[1]]},)"
             R"("contextUsage":{"used":[1,2]},"selectedModelId":"m1","starred":true})",
      R"({"id":"h","title":" ","createdAt":0,"updatedAt":0})",
      head + R"("messages":[1e100],"x":0})",  // taken by both though not by the scanner's rule
      "\xEF\xBB\xBF" + head + R"("messages":[]})",
      // Refused in the messages part.
      head + R"("messages":[{"role":"user",}]})",
      head + R"("messages":[{"n":1e400}]})",
      head + R"("messages":[{"content":"\ud800"}]})",
      head + "\"messages\":[{\"content\":\"\xC3\"}]}",
      head + R"("messages":[)" + deep + "]}",
      head + R"("messages":[{"role":"user"})",
      head + R"("messages":{"0":{}}})",
      head + R"("messages":[],"messages":[]})",
      // Refused in the progress and snapshots, or after the messages.
      head + R"("messages":[],"progressByMessageId":{"m":{"step":1}}})",
      head + R"("messages":[],"operationSnapshotsByMessageId":{"m":[1],"n":2}})",
      head + R"("messages":[{}],"id":"again"})",
      head + R"("messages":[{}]} [])",
      R"({"title":"t","createdAt":1,"updatedAt":1,"messages":[{"a":1}]})",
      head + R"("messages":[{"a":1}],"starred":"yes"})",
  };
  // Nothing is created at this path, as the text is passed in beside it.
  const std::filesystem::path file = "/sessions/h/chat.session.json";
  for (const auto& text : texts) {
    // Cut to 120 characters because the deeply nested text would swamp the failure output.
    SCOPED_TRACE(text.substr(0, 120));
    auto whole = stored_chat_session_from_text(file, text);
    auto header = stored_chat_header_from_text(file, text);
    // The message is built just when the two disagree, so the side that is asked for its error is
    // the one that failed.
    ASSERT_EQ(header.has_value(), whole.has_value()) << (whole ? header.error() : whole.error());
    if (!whole) {
      EXPECT_EQ(header.error(), whole.error());
      continue;
    }
    // The records themselves are not compared, since the header may hold emptied messages. What
    // must match is what the index takes from them, the model id, the context usage and the sizes
    // of the two maps.
    EXPECT_EQ(session_index_entry_from_chat(*header), session_index_entry_from_chat(*whole));
    EXPECT_EQ(header->selected_model_id, whole->selected_model_id);
    EXPECT_EQ(header->context_usage, whole->context_usage);
    EXPECT_EQ(header->progress_by_message_id.size(), whole->progress_by_message_id.size());
    EXPECT_EQ(header->operation_snapshots_by_message_id.size(), whole->operation_snapshots_by_message_id.size());
  }
  // The first one is read in outline: no message is built.
  auto outlined = stored_chat_header_from_text(file, texts[0]);
  ASSERT_TRUE(outlined);
  // Objects in the messages array shrink to {} but keep their place, and the string and number
  // stay, so the length of 3 still gives the right message count.
  EXPECT_EQ(outlined->messages, OrderedJson::parse(R"([{},"x",2])"));
  EXPECT_EQ(outlined->progress_by_message_id, OrderedJson::parse(R"({"m":[]})"));
}

// Every one-byte change of a stored chat (a byte dropped, or replaced by one
// that matters to JSON) is taken or refused alike by the two reads.
TEST(StoredChat, HeaderReadAgreesWithTheWholeReadOnEveryOneByteChange) {
  const std::string seed =
      R"({"id":"h","title":"T\u00e9","createdAt":3,"updatedAt":4,"messages":[{"role":"user",)"
      R"("content":"a\"b\\","n":[-1.5e+2,0,true,null]},"x",[{}]],"progressByMessageId":{"m":[{"s":1}]},)"
      R"("operationSnapshotsByMessageId":{},"starred":false})";
  // If the seed itself were refused, nearly all changed texts would be too, and the comparison
  // below would agree without testing much.
  ASSERT_TRUE(stored_chat_session_from_text("/c", seed));
  // Sixteen characters: JSON punctuation, parts of numbers and escapes, a space, a control
  // character, and a byte that is not valid in UTF-8.
  const std::string replacements = "\"\\,:[]{}0-.eu \x01\xff";
  const std::filesystem::path file = "/c";
  for (std::size_t at = 0; at < seed.size(); ++at) {
    // Works on a copy, so the seed stays whole for the next position. With the replacements this
    // makes 17 texts per position, or 16 where the seed already has one of those characters.
    std::vector<std::string> changed = {std::string(seed).erase(at, 1)};
    for (char c : replacements) {
      if (c != seed[at]) changed.push_back(std::string(seed).replace(at, 1, 1, c));
    }
    for (const auto& text : changed) {
      auto whole = stored_chat_session_from_text(file, text);
      auto header = stored_chat_header_from_text(file, text);
      ASSERT_EQ(header.has_value(), whole.has_value()) << text;
      if (whole) {
        EXPECT_EQ(session_index_entry_from_chat(*header), session_index_entry_from_chat(*whole)) << text;
      } else {
        EXPECT_EQ(header.error(), whole.error()) << text;
      }
    }
  }
}

TEST(StoredChat, PlaceholderTitles) {
  // Surrounding spaces are ignored, but the rest must match exactly, including case: " New Task "
  // is a placeholder, "new chat" is not.
  for (auto t : {"", "  ", "New session", " New Task ", "New Chat"}) EXPECT_TRUE(is_placeholder_chat_title(t)) << t;
  for (auto t : {"new chat", "New Chat!", "Quarterly plan"}) EXPECT_FALSE(is_placeholder_chat_title(t)) << t;
}

TEST_F(IndexTest, FileShapeAndOrder) {
  // Together these pin the three sort keys: latest updatedAt first (d), then latest createdAt (c
  // before a and b), then id in ascending order (a before b).
  std::vector<SessionIndexEntry> entries = {
      {"b", "B", 1, 5, 2, false, std::nullopt},
      {"a", "A", 1, 5, 0, true, usage(3, 0)},
      {"c", "C", 2, 5, 0, false, std::nullopt},
      {"d", "D", 9, 9, 0, false, std::nullopt},
  };
  sort_session_index_entries(entries);
  std::vector<std::string> ids;
  for (const auto& e : entries) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"d", "c", "a", "b"}));

  // After sorting, position 2 holds "a", the entry with usage. Its source_events is unset and so
  // left out, while zero token counts are still written.
  ASSERT_TRUE(persist_sessions_index({entries[2]}));
  EXPECT_EQ(index_file_text(),
            "[\n"
            "  {\n"
            "    \"id\": \"a\",\n"
            "    \"title\": \"A\",\n"
            "    \"createdAt\": 1,\n"
            "    \"updatedAt\": 5,\n"
            "    \"messageCount\": 0,\n"
            "    \"starred\": true,\n"
            "    \"usage\": {\n"
            "      \"schema_version\": 4,\n"
            "      \"provider_tokens\": {\n"
            "        \"observed\": true,\n"
            "        \"input\": 3,\n"
            "        \"output\": 0,\n"
            "        \"cache_read_input\": 0,\n"
            "        \"cache_creation_input\": 0\n"
            "      },\n"
            "      \"updated_at_ms\": 77\n"
            "    }\n"
            "  }\n"
            "]");
  // An empty index is written as an empty array; the file is neither removed nor left as it was.
  ASSERT_TRUE(persist_sessions_index({}));
  EXPECT_EQ(index_file_text(), "[]");
}

TEST_F(IndexTest, ParsingRequiresEveryKeyButUsage) {
  // The unknown key x is ignored and usage may be partial: the missing schema_version reads as 4,
  // and source_events with just bytes gets 0 for its second value.
  auto ok = parse_sessions_index(
      R"([{"id":"a","title":"t","createdAt":1,"updatedAt":2,"messageCount":3,"starred":false,"x":1,)"
      R"("usage":{"provider_tokens":{"input":5},"source_events":{"bytes":9}}}])");
  ASSERT_TRUE(ok) << ok.error();
  ASSERT_TRUE((*ok)[0].usage);
  EXPECT_EQ((*ok)[0].usage->schema_version, 4u);
  EXPECT_EQ((*ok)[0].usage->provider_tokens.input, 5u);
  EXPECT_EQ((*ok)[0].usage->source_events, (UsageEventsFingerprint{9, 0}));
  auto missing = parse_sessions_index(R"([{"id":"a","title":"t","createdAt":1,"updatedAt":2,"starred":false}])");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "missing field `messageCount`");
  EXPECT_FALSE(parse_sessions_index(R"({"id":"a"})"));
}

// The index is read in place when it has the form this program writes, and
// whole otherwise: either way every text reads as a whole read of its value
// reads it, entries or error.
TEST(SessionIndexText, EveryFormReadsAsTheWholeValueReads) {
  // The reference to compare with: it parses the text into a JSON value and converts item by item,
  // stopping at the first error. It returns the same kind of result as the real reader, so one
  // comparison covers both entries and errors.
  const auto read_whole = [](std::string_view text) -> std::expected<std::vector<SessionIndexEntry>, std::string> {
    auto value = ostrel::infra::parse_json_text(text);
    if (!value) return std::unexpected(value.error());
    if (!value->is_array()) return std::unexpected(std::string("expected a JSON array of session entries"));
    std::vector<SessionIndexEntry> entries;
    for (const auto& item : *value) {
      auto entry = session_index_entry_from_json(item);
      if (!entry) return std::unexpected(entry.error());
      entries.push_back(std::move(*entry));
    }
    return entries;
  };
  SessionUsageSummary with_events = usage(3, 4);
  with_events.source_events = UsageEventsFingerprint{10, 20};
  // Indented by 2, as the index file is. The entries bring in escapes, a character outside the
  // basic plane, an empty title, the largest 64-bit number, and usage with and without
  // source_events.
  const std::string written = ostrel::infra::json_dump(
      session_index_entries_to_json({{"a", "Plan \"q\" \\ \u00e9 \U0001F600\n\t", 1, 2, 3, true, with_events},
                                     {"b", "", 0, 0, 0, false, usage(1, 0)},
                                     {"c", "C", 18'446'744'073'709'551'615u, 5, 1, false, std::nullopt}}),
      2);
  // Has no braces, so that the texts below can add further keys before closing the object.
  const std::string entry = R"("id":"a","title":"t","createdAt":1,"updatedAt":2,"messageCount":3,"starred":false)";
  // Besides the written form, these hold valid variants, such as other spacing or a surrogate pair
  // escape, and broken ones, such as a trailing comma or a missing bracket. The value 4294967296
  // is one more than fits in 32 bits.
  const std::string texts[] = {
      written,
      "[]",
      " [ ] ",
      "[{" + entry + "}]",
      "[{" + entry + R"(,"usage":{"schema_version":4,"provider_tokens":{"input":5},"source_events":{"bytes":9}}}])",
      "[{" + entry + R"(,"usage":{}}])",
      "[{" + entry + R"(,"usage":null}])",
      "[{" + entry + R"(,"x":1}])",
      "[{" + entry + R"(,"id":"again"}])",
      "[{" + entry + R"(,"usage":{"provider_tokens":{"input":1,"input":2}}}])",
      "[{" + entry + R"(,"usage":{"schema_version":4294967296}}])",
      "[{" + entry + R"(,"usage":{"provider_tokens":{"observed":1}}}])",
      R"([{"id":"a","title":"t\ud83d\ude00","createdAt":1,"updatedAt":2,"messageCount":3,"starred":false}])",
      R"([{"id":"a","title":"t","createdAt":1.5,"updatedAt":2,"messageCount":3,"starred":false}])",
      R"([{"id":"a","title":"t","createdAt":-1,"updatedAt":2,"messageCount":3,"starred":false}])",
      R"([{"id":"a","title":"t","createdAt":1,"updatedAt":2,"messageCount":3,"starred":"no"}])",
      R"([{"id":"a","title":"t","createdAt":1,"updatedAt":2,"starred":false}])",
      R"([{"id":"a","title":"t","createdAt":1,"updatedAt":2,"messageCount":3,"starred":false},])",
      "[{" + entry + "}] x",
      "[{" + entry + "}",
      "\xEF\xBB\xBF[{" + entry + "}]",
      R"([{"id":"a\xff","title":"t","createdAt":1,"updatedAt":2,"messageCount":3,"starred":false}])",
      R"({"id":"a"})",
      "",
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(parse_sessions_index(text), read_whole(text)) << text;
  }
  // Two reads that both failed with the same error would pass the loop, so this makes sure the
  // written form really gives its three entries.
  EXPECT_EQ(parse_sessions_index(written)->size(), 3u);
}

// The listing's entries are written straight, as a dump of their values writes them.
TEST(SessionIndexText, AnEntryIsWrittenAsItsValueIsDumped) {
  // The largest 64-bit count here and the largest 32-bit schema version below check that big
  // numbers are written in full and without a sign.
  SessionUsageSummary with_events = usage(18'446'744'073'709'551'615u, 0);
  with_events.source_events = UsageEventsFingerprint{10, 20};
  with_events.schema_version = 4'294'967'295u;
  // The third title mixes short escapes, control characters and plain Unicode; the fourth entry
  // has invalid UTF-8 in its id and a character cut short in its title. The spaces after the hex
  // escapes matter: without one, the "de" of "del" would be read as part of the escape.
  const SessionIndexEntry entries[] = {
      {"a", "Plan", 1, 2, 3, true, std::nullopt},
      {"", "", 0, 0, 0, false, usage(1, 2)},
      {"q\"\\/", "tab\t new\n cr\r bell\x07 esc\x1b del\x7f \u00e9 \U0001F600", 1, 2, 3, false, with_events},
      {"bad\xff utf", "cut \xE2\x82", 1, 2, 3, false, std::nullopt},
  };
  for (const auto& entry : entries) {
    // Starts with text already in the string to show that the writer appends and does not
    // overwrite.
    std::string text = "kept,";
    append_session_index_entry_json(text, entry);
    EXPECT_EQ(text, "kept," + ostrel::infra::json_dump(session_index_entry_to_json(entry))) << entry.title;
  }
}

TEST_F(IndexTest, BuildingKeepsOneEntryPerIdWithGreatestUpdatedAt) {
  // The id "a" comes four times, with updatedAt 5, 4, 9 and 9. The greatest wins and a tie keeps
  // the earlier one, so the entry has 3 messages, not 4.
  auto entries = build_session_index_entries_from_sessions(
      {chat("a", 1, 5, 1), chat("b", 1, 3), chat("a", 1, 4, 2), chat("a", 1, 9, 3), chat("a", 1, 9, 4)});
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, "a");
  EXPECT_EQ(entries[0].message_count, 3u);
  EXPECT_EQ(entries[1].id, "b");
}

TEST_F(IndexTest, LoadRebuildsWhenMissingOrBrokenAndSkipsBadChats) {
  store(sessions / "a", chat("a", 1, 2, 1));
  store(sessions / "b", chat("b", 1, 8));
  // A chat file that does not parse and, below, a folder with no chat file are passed over without
  // failing the rebuild, which leaves two entries.
  write_text(sessions / "c" / kChatSessionFileName, "not json");
  fs::create_directories(sessions / "empty");

  auto loaded = load_sessions_index_or_rebuild();
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->size(), 2u);
  EXPECT_EQ((*loaded)[0].id, "b");
  // The flush comes before the file is looked for, so the test does not rely on loading alone
  // having written it.
  ASSERT_TRUE(flush_sessions_index());
  ASSERT_TRUE(fs::exists(index_file));

  // Valid JSON, but the entry lacks its required fields. This must lead to a rebuild from the chat
  // files, and the file must be replaced too, not just the returned list.
  write_text(index_file, "[{\"broken\": true}]");
  auto rebuilt = load_sessions_index_or_rebuild();
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->size(), 2u);
  EXPECT_EQ(*parse_sessions_index(index_file_text()), *rebuilt);

  // A hand-written file in the wrong order loads in index order.
  ASSERT_TRUE(persist_sessions_index({(*rebuilt)[1], (*rebuilt)[0]}));
  auto sorted = load_sessions_index_or_rebuild();
  ASSERT_TRUE(sorted);
  EXPECT_EQ(*sorted, *rebuilt);
}

TEST_F(IndexTest, UsageUpdateAndRemoval) {
  store(sessions / "a", chat("a", 1, 2));
  store(sessions / "b", chat("b", 1, 3));
  ASSERT_TRUE(rebuild_sessions_index_from_disk());

  ASSERT_TRUE(update_session_index_usage("a", usage(10, 2)));
  auto entries = parse_sessions_index(index_file_text());
  ASSERT_TRUE(entries);
  // Entry "a" is second, because b was updated later (3 against 2).
  EXPECT_EQ((*entries)[1].usage, usage(10, 2));

  std::string before = index_file_text();
  // The time is compared as well as the text, since a rewrite with the same bytes would otherwise
  // go unnoticed. An unknown id counts as success and leaves the file alone.
  auto mtime = fs::last_write_time(index_file);
  ASSERT_TRUE(update_session_index_usage("zzz", usage(1, 1)));
  EXPECT_EQ(index_file_text(), before);
  EXPECT_EQ(fs::last_write_time(index_file), mtime);

  // A summary with zero tokens removes the stored usage, so the key disappears from the file
  // instead of holding zeros.
  ASSERT_TRUE(update_session_index_usage("a", usage(0, 0)));
  EXPECT_EQ(index_file_text().find("usage"), std::string::npos);

  auto remaining = remove_session_index_entry("a");
  ASSERT_TRUE(remaining);
  ASSERT_EQ(remaining->size(), 1u);
  EXPECT_EQ((*remaining)[0].id, "b");
  // The returned list and the file must agree, so a caller can use the list without reading the
  // index again.
  EXPECT_EQ(*parse_sessions_index(index_file_text()), *remaining);
}

TEST_F(IndexTest, UsageRefreshThroughTheLoaderSeam) {
  store(sessions / "a", chat("a", 1, 2));
  store(sessions / "b", chat("b", 1, 3));
  std::vector<fs::path> asked;
  // This loader refers to the local vector asked, so it must not be called once the test has
  // ended; installing the second loader below replaces it. It fails for folder b to show both
  // outcomes in one rebuild.
  set_usage_summary_loader([&](const fs::path& dir) -> std::expected<SessionUsageSummary, std::string> {
    asked.push_back(dir);
    if (dir.filename() == "b") return std::unexpected(std::string("broken"));
    return usage(4, 4);
  });
  SessionIndexEntry kept{"b", "B", 1, 3, 0, false, usage(1, 1)};
  // When the loader fails, the entry comes back unchanged and its old usage of (1, 1) is kept.
  EXPECT_EQ(hydrate_session_index_entry_usage_from_folder(kept, sessions / "b"), kept);

  auto rebuilt = rebuild_sessions_index_from_disk();
  ASSERT_TRUE(rebuilt);
  // Position 1 is "a", whose folder loads. In the rebuild "b" has no usage, because its loader
  // call failed and the stored chat supplies none.
  EXPECT_EQ((*rebuilt)[1].usage, usage(4, 4));
  EXPECT_EQ((*rebuilt)[0].usage, std::nullopt);

  set_usage_summary_loader([](const fs::path&) -> std::expected<SessionUsageSummary, std::string> {
    return usage(0, 0);
  });
  SessionIndexEntry with_usage{"a", "A", 1, 2, 0, false, usage(1, 1)};
  // A successful load with zero tokens clears the old usage, unlike a failed load, which keeps it.
  EXPECT_EQ(hydrate_session_index_entry_usage_from_folder(with_usage, sessions / "a").usage, std::nullopt);
}

}  // namespace
