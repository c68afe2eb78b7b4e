// The session's search-bundle address index, the snippets of read-like files
// calls and the file snippet cards built from both, on a fixture session folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "documents/registry.hpp"
#include "evidence/bundle_url_index.hpp"
#include "evidence/files_snippets.hpp"
#include "evidence/tool_result_cards.hpp"
#include "infra/text/json.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::evidence {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// Two quillop bundles that disagree about one patent's address, a web bundle,
// and the odd rows and entries a session may hold.
class SessionBundles : public ::testing::Test {
 protected:
  // The expected maps and cards in the tests below are tied to these rows and folders, so changing
  // a row here means changing what they expect. Several entries exist only to prove that they add
  // nothing.
  void SetUp() override {
    const fs::path quillop = session_dir_ / "downloads" / "quillop" / "search";
    // The first row pads its url and id with spaces, which are trimmed before keys are built. A
    // missing or blank url drops the whole row, and so does a line that is empty or not JSON. A
    // null patent_id or a numeric paper_id gives no key, and because the field is present the
    // row's id is not used in its place: neither ID-N nor never reaches the index.
    test::write_text(quillop / "b1" / "results.ndjson",
                     R"({"url": " https://p.example/a ", "source": "patent", "patent_id": " PA ", "patent_number": "US 1234567 B2"})"
                     "\r\n"
                     R"({"patent_number": "US7777777", "patent_id": "no-url"})" "\n"
                     R"({"url": "https://p.example/n", "patent_id": null, "id": "ID-N"})" "\n"
                     R"({"url": "   ", "patent_id": "blank-url"})" "\n"
                     "not json\n\n   \n"
                     R"({"url": "https://j.example/p", "source": " Paper ", "id": "PX"})" "\n"
                     R"({"url": "https://j.example/q", "source": "paper", "paper_id": 12, "id": "never"})" "\n");
    // The same number in another spelling: US 1234567 B2 and us-1234567-b2 both reduce to
    // us1234567b2, so this bundle and b1 compete for one key.
    test::write_text(quillop / "b2" / "results.ndjson",
                     R"({"url": "https://p.example/b", "patent_number": "us-1234567-b2"})" "\n");
    test::write_text(quillop / "no_rows" / "other.json", "{}");
    // Rows lying directly in the search folder belong to no bundle, so loose.example must stay out
    // of the index.
    test::write_text(quillop / "results.ndjson", R"({"url": "https://loose.example"})");
    // This row has an id but no patent_id, so the id does serve as the fallback here and is filed
    // as patent:w1, although its source is web.
    test::write_text(session_dir_ / "downloads" / "web" / "search" / "a0" / "results.ndjson",
                     R"({"url": "https://web.example/x", "source": "web", "id": "W1"})");
    // A bundle folder that links out of the session is not read.
    test::write_text(outside_ / "leak" / "results.ndjson", R"({"url": "https://outside.example", "patent_id": "out"})");
    // The link's name sorts after b1 and b2, and the rows behind it are well formed. If it were
    // followed, patent:out and the outside address would turn up as extra entries.
    fs::create_directory_symlink(outside_ / "leak", quillop / "c_link");
  }

  // Member initialisers run before SetUp, so both folders can be written to there. gtest builds a
  // new fixture object for each test, so the folders are requested anew each time.
  fs::path session_dir_ = test::make_temp_dir("ostrel-bundles-");
  fs::path outside_ = test::make_temp_dir("ostrel-outside-");
};

TEST_F(SessionBundles, IndexKeysLaterBundlesWinOddRowsAddNothing) {
  const BundleUrlIndex index = load_bundle_url_index(session_dir_);
  // Only the disputed key moves: pn:us1234567b2 points at b2's address, while patent:pa and the
  // url key of the same b1 row keep theirs. A later bundle replaces single keys, not whole rows.
  const std::map<std::string, std::string> expected = {
      {"url:https://p.example/a", "https://p.example/a"},
      {"patent:pa", "https://p.example/a"},
      {"pn:us1234567b2", "https://p.example/b"},
      {"url:https://p.example/b", "https://p.example/b"},
      {"url:https://p.example/n", "https://p.example/n"},
      {"url:https://j.example/p", "https://j.example/p"},
      {"paper:px", "https://j.example/p"},
      {"url:https://j.example/q", "https://j.example/q"},
      {"url:https://web.example/x", "https://web.example/x"},
      {"patent:w1", "https://web.example/x"},
  };
  // Copying into an ordered map gives both sides the same type and makes a failure print in key
  // order. Comparing whole maps also catches keys that should not be there.
  const std::map<std::string, std::string> found(index.urls.begin(), index.urls.end());
  EXPECT_EQ(found, expected);
  // A lookup trims and lower-cases its key, as building the index does. The null test must be an
  // ASSERT because the next line dereferences the pointer.
  ASSERT_NE(index.find(" PN:US1234567B2 "), nullptr);
  EXPECT_EQ(*index.find(" PN:US1234567B2 "), "https://p.example/b");

  // Asked for some keys only, the index keeps just those, with the same winners.
  const std::unordered_set<std::string> wanted = {"pn:us1234567b2", "patent:pa", "patent:absent"};
  // The filter must not change who wins: the number still resolves to b2's address. A wanted key
  // that no bundle holds, patent:absent, gets no entry rather than an empty one.
  const BundleUrlIndex some = load_bundle_url_index(session_dir_, &wanted);
  EXPECT_EQ(some.urls, (std::unordered_map<std::string, std::string>{{"pn:us1234567b2", "https://p.example/b"},
                                                                     {"patent:pa", "https://p.example/a"}}));
}

TEST(BundleUrlIndex, MissingDownloadsAndInsertRules) {
  EXPECT_TRUE(load_bundle_url_index(test::make_temp_dir("ostrel-empty-")).urls.empty());
  // A session folder that does not exist gives an empty index, just like one without downloads,
  // and neither throws.
  EXPECT_TRUE(load_bundle_url_index("/nonexistent/session").urls.empty());
  BundleUrlIndex index;
  index.insert("  URL:A ", " https://a ");
  index.insert(" ", "https://b");
  index.insert("k", "  ");
  index.insert("url:a", "https://c");
  EXPECT_EQ(index.urls, (std::unordered_map<std::string, std::string>{{"url:a", "https://c"}}));
}

// Covers cat, head and tail. The action is matched without regard to case but is not trimmed, so
// CAT works and a leading space gives nothing. A range must be text and a line count must be a
// number to enter the locator; otherwise the bare action name is used.
TEST(FilesSnippets, ReadActionsAndTheirLocators) {
  const fs::path base = "/s/session";
  struct Case {
    const char* name;
    Json input, result;
    std::vector<FilesSnippetEvidence> snippets;
  };
  const std::string long_text(500, 'x');
  // The path in the result comes before the one in the arguments. A blank result path does not
  // fall back: the blank path case has a usable x in its arguments and still expects no snippet.
  const std::vector<Case> cases = {
      {"cat relative path", Json{{"action", "CAT"}}, Json{{"path", "docs/a.md"}, {"content", "  text  "}},
       {{"/s/session/docs/a.md", "cat", "text"}}},
      {"path from the arguments, cut content", Json{{"action", "cat"}, {"path", "/abs/b.md"}},
       Json{{"content", long_text}}, {{"/abs/b.md", "cat", std::string(420, 'x') + "..."}}},
      {"head with range", Json{{"action", "head"}}, Json{{"path", "a"}, {"content", "t"}, {"range", "1-20"}},
       {{"/s/session/a", "head:1-20", "t"}}},
      {"head without range", Json{{"action", "head"}}, Json{{"path", "a"}, {"content", "t"}, {"range", 3}},
       {{"/s/session/a", "head", "t"}}},
      {"tail zero lines", Json{{"action", "tail"}}, Json{{"path", "a"}, {"content", "t"}, {"lines", 0}},
       {{"/s/session/a", "tail:last_0lines", "t"}}},
      {"tail lines as text", Json{{"action", "tail"}}, Json{{"path", "a"}, {"content", "t"}, {"lines", "50"}},
       {{"/s/session/a", "tail", "t"}}},
      {"leading space in action", Json{{"action", " cat"}}, Json{{"path", "a"}, {"content", "t"}}, {}},
      {"white-space content", Json{{"action", "cat"}}, Json{{"path", "a"}, {"content", " \n "}}, {}},
      {"blank path", Json{{"action", "cat"}, {"path", "x"}}, Json{{"path", "  "}, {"content", "t"}}, {}},
      {"no action", Json::object(), Json{{"path", "a"}, {"content", "t"}}, {}},
      {"result not an object", Json{{"action", "cat"}}, Json::array({1}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extract_files_snippets(base, llm::ToolUseRequest{"c", "files", c.input}, c.result), c.snippets);
  }
}

TEST(FilesSnippets, GrepGroupsThreeLinesPerFileFromTheFirstEightyEntries) {
  // For a.md the usable entries are first, fraction, third and fourth, and the fourth is cut by
  // the limit of three. The entry with blank content does not use up a slot. Lines -3 and 4.5 are
  // not positive whole numbers, so their text appears without an L prefix.
  Json matches = Json::array();
  matches.push_back(Json{{"file", "a.md"}, {"line", 12}, {"content", " first "}});
  matches.push_back(Json{{"file", " "}, {"line", 1}, {"content", "blank file"}});
  matches.push_back(Json{{"file", "b.md"}, {"line", -3}, {"content", "negative"}});
  matches.push_back(Json{{"file", "a.md"}, {"line", 4.5}, {"content", "fraction"}});
  matches.push_back(Json{{"file", "a.md"}, {"content", "  "}});
  matches.push_back(Json{{"file", "a.md"}, {"line", 30}, {"content", "third"}});
  matches.push_back(Json{{"file", "a.md"}, {"line", 31}, {"content", "fourth"}});
  // The pattern is trimmed from 92 characters to 90, then cut to 80 with three dots added.
  const llm::ToolUseRequest call{"c", "files", Json{{"action", "grep"}, {"pattern", " " + std::string(90, 'p') + " "}}};
  const auto snippets = extract_files_snippets("/s", call, Json{{"matches", matches}});
  const std::string locator = "grep:" + std::string(80, 'p') + "...";
  EXPECT_EQ(snippets, (std::vector<FilesSnippetEvidence>{{"/s/a.md", locator, "L12: first\nfraction\nL30: third"},
                                                         {"/s/b.md", locator, "negative"}}));

  // 100 entries, the first 80 blank: nothing, though later entries are usable.
  Json late = Json::array();
  // The limit of eighty counts raw entries, before unusable ones are dropped. Indices 0 to 79 use
  // it up, so the twenty good entries from index 80 on are not reached.
  for (int i = 0; i < 100; ++i)
    late.push_back(i < 80 ? Json{{"file", ""}, {"content", "x"}} : Json{{"file", "c.md"}, {"content", "usable"}});
  EXPECT_TRUE(extract_files_snippets("/s", llm::ToolUseRequest{"c", "files", Json{{"action", "grep"}}},
                                     Json{{"matches", late}})
                  .empty());
  // Without a pattern the locator is the bare action, with no trailing colon.
  const auto no_pattern = extract_files_snippets("/s", llm::ToolUseRequest{"c", "files", Json{{"action", "grep"}}},
                                                 Json{{"matches", {Json{{"file", "c"}, {"content", "x"}}}}});
  ASSERT_EQ(no_pattern.size(), 1u);
  EXPECT_EQ(no_pattern[0].locator, "grep");
}

// Paths are trimmed first. An absolute path then ignores the base, and a blank one resolves to an
// empty string rather than to the base itself.
TEST(FilesSnippets, ResolvePaths) {
  EXPECT_EQ(resolve_files_path("/base", "  "), "");
  EXPECT_EQ(resolve_files_path("/base", " /abs/x "), "/abs/x");
  EXPECT_EQ(resolve_files_path("/base", " rel/x "), "/base/rel/x");
}

// Follows a read from tool result to card: the snippet's path leads to the document's metadata,
// the metadata gives lookup keys, and the bundle index turns a key into the cited address. A
// document that fails at one of these steps gets no card.
TEST_F(SessionBundles, FilesReadsOfDownloadedDocumentsBecomeCitedSnippets) {
  const fs::path docs = session_dir_ / "downloads" / "docs";
  // Sidecars as the document writers leave them: all of their keys.
  const auto place = [](const fs::path& document, const std::string& text, documents::registry::DocumentMetadata meta) {
    test::write_text(document, text);
    // The sizes below may share one value because the texts placed here are plain ASCII, where
    // bytes and characters agree. The ASSERT at the end leaves only this lambda when it fails, not
    // the test around it.
    meta.downloaded_at = "2026-01-02T03:04:05+00:00";
    meta.file_size = meta.char_count = text.size();
    meta.line_count = documents::registry::count_text_lines(text);
    meta.sections = documents::registry::extract_structure(text);
    ASSERT_TRUE(documents::registry::save_metadata(document, meta).has_value());
  };
  // The number is found in the index under pn:us1234567b2, so the card must cite b2's address and
  // not the url stored in this sidecar.
  place(docs / "US1234567.md", "# Widget\nbody",
        {.patent_number = "US-1234567-B2", .title = " Widget ", .url = "https://unindexed.example"});
  place(docs / "paper", "paper body",
        {.source_kind = "paper", .canonical_url_candidates = {"https://nowhere", "https://J.example/P/"}});
  place(docs / "unknown.md", "text", {.url = "https://unindexed.example"});
  test::write_text(docs / "nometa.md", "text");
  // A document outside the session, with metadata the index would know.
  place(outside_ / "US1234567.md", "outside", {.patent_number = "US1234567B2"});

  runtime::SessionState session;
  session.id = "s1";
  session.session_dir = session_dir_;
  // The tool is called Files here and files in the tests above, so its name is matched without
  // regard to case.
  const auto cards_of = [&](Json input, Json result) {
    return build_evidence_cards_from_tool_result(session, llm::ToolUseRequest{"c1", "Files", std::move(input)}, result,
                                                 "tr_r_1_c1");
  };

  const auto cat = cards_of(Json{{"action", "cat"}}, Json{{"path", "downloads/docs/US1234567.md"}, {"content", "# Widget\nbody"}});
  ASSERT_EQ(cat.size(), 1u);
  const std::string path = (docs / "US1234567.md").string();
  EXPECT_EQ(cat[0].url_or_path, "https://p.example/b");
  EXPECT_EQ(cat[0].canonical_url, "https://p.example/b");
  EXPECT_EQ(cat[0].source_id, "pn:US1234567B2");
  EXPECT_EQ(cat[0].source_type, "patent");
  // The title keeps the spaces of the sidecar, unlike the patent number, which is normalised.
  EXPECT_EQ(cat[0].source_title, " Widget ");
  EXPECT_EQ(cat[0].locator, "cat @ " + path);
  EXPECT_EQ(cat[0].claim, "# Widget\nbody");
  EXPECT_EQ(cat[0].patent_number, "US1234567B2");
  EXPECT_EQ(cat[0].evidence_kind, "files_snippet");
  EXPECT_EQ(cat[0].artifact_locator, "session://s1/tool_results/tr_r_1_c1");

  // The patent is the last session document in this list, yet its card is expected first, so cards
  // do not follow the order of the matches.
  Json matches = Json::array();
  for (const char* file : {"downloads/docs/paper", "downloads/docs/unknown.md", "downloads/docs/nometa.md",
                           "downloads/docs/US1234567.md"})
    matches.push_back(Json{{"file", file}, {"line", 1}, {"content", "hit"}});
  matches.push_back(Json{{"file", (outside_ / "US1234567.md").string()}, {"line", 1}, {"content", "hit"}});
  const auto grep = cards_of(Json{{"action", "grep"}, {"pattern", "hit"}}, Json{{"matches", matches}});
  ASSERT_EQ(grep.size(), 2u) << "unindexed, metadata-less and outside documents give no card";
  EXPECT_EQ(grep[0].source_id, "pn:US1234567B2");
  EXPECT_EQ(grep[0].locator, "grep:hit @ " + path);
  EXPECT_EQ(grep[1].url_or_path, "https://j.example/p");
  EXPECT_EQ(grep[1].source_type, "paper");
  // With no patent number to name the source, its id is built from the indexed address.
  EXPECT_EQ(grep[1].source_id, "url:https://j.example/p");
  EXPECT_EQ(grep[1].source_title, "paper");

  // The path and content are usable, so the action alone is what rules out a card.
  EXPECT_TRUE(cards_of(Json{{"action", "write"}}, Json{{"path", "downloads/docs/US1234567.md"}, {"content", "x"}}).empty());
}

}  // namespace
}  // namespace ostrel::evidence
