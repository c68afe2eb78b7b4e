// The evidence card index of a request on disk: its folder, its line form
// (sorted keys, widened confidence, nested support) and whole-file replacement.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "evidence/evidence_card_index.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/text/json.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::evidence {
namespace {

namespace fs = std::filesystem;

// Fills the optional members and the nested support too, so that a member lost in writing or
// reading shows up in the comparison. The claim holds quotes and non-ASCII text to exercise
// escaping. The golden file contains this card, so a changed value here needs the same change
// there.
EvidenceCard full_card() {
  return EvidenceCard{.id = "S1",
                      .citation_unit_id = "unit-1",
                      .claim = "Claim \"quoted\" 结论",
                      .source_type = "patent",
                      .source_id = "patent:p1",
                      .source_title = "A title",
                      .url_or_path = "https://example.com/p1",
                      .locator = "search_record",
                      .snippet_hash = "sha256:" + std::string(64, 'a'),
                      .retrieved_at = "2024-06-01T10:00:00Z",
                      .confidence = 0.7F,
                      .patent_id = "p1",
                      .patent_number = "US1234567B2",
                      .canonical_url = "https://example.com/p1",
                      .evidence_kind = "search_record",
                      .citation_support = CitationSupport{.claim = "support", .locator = "rows[0]",
                                                          .evidence_kind = "search_record", .artifact_ref = "tr_1"},
                      .artifact_ref = "tr_1",
                      .artifact_source = "wire_result",
                      .artifact_locator = "results[0]"};
}

// Leaves id, title, hash and time empty and the optional members unset. In the written line the
// empty strings still appear as "", while the unset optionals are missing.
EvidenceCard web_card(std::string claim) {
  return EvidenceCard{.claim = std::move(claim), .source_type = "web", .source_id = "web:0123456789ab",
                      .url_or_path = "https://w.example", .locator = "result", .confidence = 0.45F};
}

class EvidenceCardIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.session_dir = home_.path() / "sessions" / "s1";
    // Creates the session folder but not source_index inside it, so that a test can tell whether a
    // call made that folder.
    fs::create_directories(session_.session_dir);
  }
  // The hook is set through a global function, so one left behind by a test that ended early would
  // also break the writes of later tests.
  void TearDown() override { infra::set_atomic_write_fault_hook_for_tests({}); }

  // Gets the path from the code under test, so a test that relies on it alone does not check the
  // folder names. The golden test does that by spelling the path out.
  fs::path index_of(std::string_view request_id) const {
    return evidence_card_index_path(session_.session_dir, request_id);
  }

  test::TempHome home_;
  runtime::SessionState session_;
};

TEST_F(EvidenceCardIndex, GoldenLinesUnderTheSanitisedRequestId) {
  // Each colon, slash, dot, blank and non-ASCII character of the id becomes one underscore, and
  // runs are not shortened: the six characters between 1 and b give six underscores. The ".."
  // therefore ends up inside a single folder name instead of leading to a parent folder.
  ASSERT_TRUE(persist_evidence_cards(session_, "req:1/../ä b", 3, {full_card(), web_card("Second")}));
  const fs::path file = session_.session_dir / "source_index" / "req_1______b" / "evidence_cards.jsonl";
  EXPECT_EQ(index_of("req:1/../ä b"), file);
  EXPECT_EQ(test::read_text(file), test::read_text(test::source_dir() / "tests/evidence/golden/evidence_cards.jsonl"));
}

TEST_F(EvidenceCardIndex, LineForms) {
  EvidenceCard odd = web_card("x");
  // JSON has no number for NaN or infinity, so the confidence is written as null and the line
  // still parses. The key stays in place.
  odd.confidence = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(evidence_card_index_line(odd, 0),
            R"({"card":{"claim":"x","confidence":null,"id":"","locator":"result","retrieved_at":"","snippet_hash":"",)"
            R"("source_id":"web:0123456789ab","source_title":"","source_type":"web","url_or_path":"https://w.example"},)"
            R"("step":0})");
  odd.confidence = std::numeric_limits<float>::infinity();
  EXPECT_NE(evidence_card_index_line(odd, 1).find(R"("confidence":null)"), std::string::npos);
  // The largest 32-bit unsigned value must be written as it is; passed through a signed 32-bit
  // type it would come out as -1.
  EXPECT_NE(evidence_card_index_line(web_card("x"), 4294967295u).find(R"("step":4294967295})"), std::string::npos);

  // The card's reader gives the card back.
  const auto line = infra::parse_json_text(evidence_card_index_line(full_card(), 2));
  ASSERT_TRUE(line);
  const auto read = infra::read_json<EvidenceCard>((*line)["card"]);
  ASSERT_TRUE(read) << read.error();
  // The confidence survives exactly: widening 0.7F to double loses nothing, so narrowing it on
  // reading gives the same float.
  EXPECT_EQ(*read, full_card());
}

TEST_F(EvidenceCardIndex, EmptyListTouchesNothingAndLaterCallsReplaceTheFile) {
  // An empty list counts as success and returns before the folder is created.
  ASSERT_TRUE(persist_evidence_cards(session_, "r1", 1, {}));
  EXPECT_FALSE(fs::exists(session_.session_dir / "source_index"));

  ASSERT_TRUE(persist_evidence_cards(session_, "r1", 1, {web_card("a"), web_card("b"), web_card("c")}));
  // Three lines are replaced by one. Appending, or writing over the start of the old file, would
  // leave lines of step 1 behind, which the comparison of the whole text below would catch.
  ASSERT_TRUE(persist_evidence_cards(session_, "r1", 5, {web_card("only")}));
  EXPECT_EQ(test::read_text(index_of("r1")), evidence_card_index_line(web_card("only"), 5) + "\n");

  // Each request id has its own folder, so writing r2 must leave the file of r1 as it was.
  ASSERT_TRUE(persist_evidence_cards(session_, "r2", 1, {web_card("other request")}));
  EXPECT_EQ(test::read_text(index_of("r1")), evidence_card_index_line(web_card("only"), 5) + "\n");
  // An empty id cannot name a folder, so the name item stands in for it. For the id made only of
  // underscores, just the success of the call is checked.
  ASSERT_TRUE(persist_evidence_cards(session_, "", 1, {web_card("no id")}));
  EXPECT_TRUE(fs::exists(session_.session_dir / "source_index" / "item" / "evidence_cards.jsonl"));
  ASSERT_TRUE(persist_evidence_cards(session_, "___", 1, {web_card("no id")}));

  // The comparison is for equality: the owner may read and write, and group and others get no
  // permission bits at all.
  EXPECT_EQ(fs::status(index_of("r2")).permissions(), fs::perms(0600));
}

TEST_F(EvidenceCardIndex, FailuresNameTheirStepAndKeepThePreviousFile) {
  // A file where the folder should be (refused even when the tests run as root).
  test::write_text(session_.session_dir / "source_index", "not a folder");
  auto blocked = persist_evidence_cards(session_, "r1", 1, {web_card("a")});
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("Failed to create evidence dir: ")) << blocked.error();
  // The blocking file has to go first, or the next call would fail at the same step and never
  // reach the write.
  fs::remove(session_.session_dir / "source_index");

  ASSERT_TRUE(persist_evidence_cards(session_, "r1", 1, {web_card("a"), web_card("b")}));
  const std::string before = test::read_text(index_of("r1"));
  // The hook is handed the path of the temporary file and deletes it, so the write fails before
  // the finished file can take the place of the old one. That is why the old text must still be
  // there afterwards.
  infra::set_atomic_write_fault_hook_for_tests([](const fs::path& temp) { fs::remove(temp); });
  auto failed = persist_evidence_cards(session_, "r1", 2, {web_card("c")});
  // Cleared before the assertions, because a failing ASSERT leaves the test at once.
  infra::set_atomic_write_fault_hook_for_tests({});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Failed to open evidence index: ")) << failed.error();
  EXPECT_EQ(test::read_text(index_of("r1")), before);

  fs::remove(index_of("r1"));
  // A folder at the index path cannot be replaced by a file, so here the failure comes from the
  // target itself and needs no hook.
  fs::create_directory(index_of("r1"));
  auto is_folder = persist_evidence_cards(session_, "r1", 2, {web_card("c")});
  ASSERT_FALSE(is_folder);
  EXPECT_TRUE(is_folder.error().starts_with("Failed to open evidence index: ")) << is_folder.error();
}

}  // namespace
}  // namespace ostrel::evidence
