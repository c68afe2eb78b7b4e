// The continuity record's JSON form, its lookups, storage normalisation and
// recovery references.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "context_packs/tool_continuity_record.hpp"
#include "infra/records/record.hpp"
#include "support/temp_home.hpp"

namespace ostrel::context_packs {
namespace {

using infra::Json;

// Lets the tables below write inputs and digests as JSON text. The values go into records through
// the helper that follows, and the tests then check how records are stored, searched and matched.
Json j(const char* text) { return Json::parse(text); }

// Only input, digest and key refs vary between records. The tool name is always "files", so
// differences in the results below come from those three.
ToolContinuityRecord with(Json input, Json digest, std::vector<std::string> key_refs = {}) {
  return {.request_id = "r1", .step = 2, .tool_call_id = "c1", .tool_name = "files", .status = "completed",
          .input = std::move(input), .result_digest = std::move(digest), .key_refs = std::move(key_refs)};
}

// A session folder and a folder outside it, both on disk.
class SessionFolders : public ::testing::Test {
 protected:
  // Only the two folders are created. The files the tests name inside them do not exist, so a path
  // resolves by where it lies and not by whether there is a file.
  SessionFolders() {
    session.id = "s1";
    session.session_dir = home.path() / "sessions" / "s1";
    std::filesystem::create_directories(session.session_dir);
    std::filesystem::create_directories(home.path() / "elsewhere");
  }
  // The rest must be a relative path, since joining an absolute one with the / operator would
  // discard the session folder.
  std::string in_session(const std::string& rest) const { return (session.session_dir / rest).string(); }
  std::string elsewhere(const std::string& rest) const { return (home.path() / "elsewhere" / rest).string(); }
  test::TempHome home;
  runtime::SessionState session;
};

// Leniency covers missing and unknown keys only. A record with nothing but a tool name reads with
// step 0, empty texts and null input and digest, while a repeated key, a negative step, a null
// status or a value of the wrong type is refused.
TEST(ToolContinuityRecordForm, WritesNineKeysInOrderAndReadsLeniently) {
  auto record = with(j(R"({"path_ref": "a"})"), j(R"({"success": true})"), {"a"});
  record.created_at = "2026-01-02T03:04:05Z";
  const auto written = infra::write_json(record);
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  // The vectors are compared in order, so moving a key in the written form fails the test even if
  // the set of keys is unchanged.
  EXPECT_EQ(keys, (std::vector<std::string>{"request_id", "step", "tool_call_id", "tool_name", "status", "input",
                                            "result_digest", "key_refs", "created_at"}));
  auto back = infra::read_json_text<ToolContinuityRecord>(written.dump());
  ASSERT_TRUE(back) << back.error();
  // Writing the record that was read back and comparing the JSON covers the nine fields at once.
  EXPECT_EQ(infra::write_json(*back), written);

  auto bare = infra::read_json_text<ToolContinuityRecord>(R"({"tool_name": "exec", "extra": [1]})");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(bare->step, 0u);
  EXPECT_EQ(bare->tool_name, "exec");
  EXPECT_TRUE(bare->request_id.empty());
  EXPECT_TRUE(bare->input.is_null());
  EXPECT_TRUE(bare->result_digest.is_null());
  EXPECT_TRUE(bare->key_refs.empty());

  for (const char* unreadable : {R"({"step": 1, "step": 2})", R"({"step": -1})", R"({"status": null})",
                                 R"({"tool_name": 3})", R"({"key_refs": [1]})"}) {
    SCOPED_TRACE(unreadable);
    EXPECT_FALSE(infra::read_json_text<ToolContinuityRecord>(unreadable));
  }
}

// The search stops at the first key that holds a string, even a blank one, and a blank string
// gives no value. A number does not stop it, so 7 under path_ref lets dest_ref answer with "b".
TEST(ToolContinuityLookups, FirstStringKeyDecides) {
  struct Case {
    const char* value;
    std::optional<std::string> expected;
  };
  for (const auto& [value, expected] : std::vector<Case>{
           {R"({"path_ref": "  a.txt "})", "a.txt"},
           {R"({"path_ref": "   ", "dest_ref": "b"})", std::nullopt},  // a blank string hides the later keys
           {R"({"path_ref": 7, "dest_ref": "b"})", "b"},                 // another type is skipped
           {R"({"dest_ref": "b"})", "b"},
           {R"({})", std::nullopt},
           {R"(["path_ref"])", std::nullopt},
       }) {
    SCOPED_TRACE(value);
    EXPECT_EQ(input_string_arg(j(value), {"path_ref", "dest_ref"}), expected);
    // The same rows run against the input and against the digest, so the two lookups have to
    // follow one rule.
    EXPECT_EQ(result_string(with(Json::object(), j(value)), {"path_ref", "dest_ref"}), expected);
  }

  std::vector<std::string> items{"a", "b", "c"};
  push_unique_limited(items, "a", 3);
  EXPECT_EQ(items, (std::vector<std::string>{"b", "c", "a"})) << "a repeated value moves to the end";
  // The new value is appended before the list is cut from the front: b, c, a becomes b, c, a, d,
  // and a limit of 2 leaves a, d.
  push_unique_limited(items, "d", 2);
  EXPECT_EQ(items, (std::vector<std::string>{"a", "d"})) << "the newest kept";
}

// A leading @ is not enough to be kept: the @mounted handle passes through trimmed, but a @tool
// reference is no candidate. An absolute path inside the session becomes an @session handle, and
// one outside it gives nothing.
TEST_F(SessionFolders, FollowupCandidatesKeepHandlesAndResolvePaths) {
  EXPECT_EQ(canonical_followup_ref_candidate(session, "  @mounted/x.md "), "@mounted/x.md");
  EXPECT_EQ(canonical_followup_ref_candidate(session, " " + in_session("out/a.csv")), "@session/out/a.csv");
  EXPECT_EQ(canonical_followup_ref_candidate(session, elsewhere("a.csv")), std::nullopt);
  EXPECT_EQ(canonical_followup_ref_candidate(session, "@tool:tr_r1_1_c1"), std::nullopt);
  EXPECT_EQ(canonical_followup_ref_candidate(session, "   "), std::nullopt);
}

TEST_F(SessionFolders, StorageNormalisationMakesTheFirstResolvingCandidateTheDisplayRef) {
  auto input_path = [&](const std::string& key, const std::string& path) { return Json{{key, path}}; };
  struct Case {
    const char* name;
    ToolContinuityRecord record;
    Json expected_digest;
  };
  // These paths lie outside the session and do not resolve, so the outcome depends on the
  // positions that are overwritten below.
  std::vector<std::string> thirty;
  for (int i = 0; i < 30; ++i) thirty.push_back(elsewhere(std::to_string(i)));
  thirty[3] = in_session("early.txt");  // among the six the limit drops
  // The copy still holds early.txt at index 3. With a limit of 24, indexes 0 to 5 fall away, so
  // late.txt at index 10 is the only one left that resolves.
  auto thirty_late = thirty;
  thirty_late[10] = in_session("late.txt");
  // The same handle is used as display ref and as key ref. Its second listing moves it behind the
  // digest's path, so P is tried first and wins.
  const Json p_digest{{"display_ref", "@mounted/A"}, {"path_ref", in_session("P")}};
  Json p_expected = p_digest;
  p_expected["display_ref"] = "@session/P";
  // The entry b is written before a, yet a is expected to win, and the number under n is passed
  // over as it is no text.
  const Json files_digest{{"result_files", {{"b", in_session("b")}, {"a", in_session("a")}, {"n", 1}}}};
  Json files_expected = files_digest;
  files_expected["display_ref"] = "@session/a";
  const std::vector<Case> cases{
      {"a digest that is no object stays as it is", with(input_path("path_ref", in_session("a.txt")), j(R"(["x"])")),
       j(R"(["x"])")},
      {"a null digest too", with(input_path("path_ref", in_session("a.txt")), Json()), Json()},
      {"a session handle display ref comes first and stays",
       with(input_path("path_ref", in_session("a.txt")), j(R"({"display_ref": "@session/b.txt"})")),
       j(R"({"display_ref": "@session/b.txt"})")},
      {"a tool reference is replaced by a later candidate that resolves",
       with(input_path("path_ref", in_session("a.txt")), j(R"({"display_ref": "@tool:tr_1"})")),
       j(R"({"display_ref": "@session/a.txt"})")},
      {"and kept when nothing resolves",
       with(input_path("path_ref", elsewhere("a.txt")), j(R"({"display_ref": "@tool:tr_1"})")),
       j(R"({"display_ref": "@tool:tr_1"})")},
      {"a display ref listed again in key_refs comes after the digest's path",
       with(Json::object(), p_digest, {"@mounted/A"}), p_expected},
      {"result files in key order", with(Json::object(), files_digest), files_expected},
      {"only the newest 24 of thirty candidates are tried", with(Json::object(), Json::object(), thirty), Json::object()},
      {"a resolving one among them wins", with(Json::object(), Json::object(), thirty_late),
       j(R"({"display_ref": "@session/late.txt"})")},
  };
  for (const auto& [name, record, expected] : cases) {
    SCOPED_TRACE(name);
    const auto stored = normalize_continuity_record_for_storage(session, record);
    EXPECT_EQ(stored.result_digest, expected);
    // Storage may change the digest's display ref, but the input and the key refs must come
    // through as they were.
    EXPECT_EQ(stored.input, record.input);
    EXPECT_EQ(stored.key_refs, record.key_refs);
  }
}

// A ref that turns up again moves to the end, which is why @session/in.txt, found in the digest,
// the key refs and the input, comes last. In both the input and the digest path_ref hides the path
// key after it, so "ignored" and "/x/f" do not appear. Key refs are trimmed and the empty one is
// dropped.
TEST(ToolContinuityRecovery, RefsInOrderAndMatching) {
  const auto record = with(j(R"({"path_ref": "@session/in.txt", "path": "ignored"})"),
                           j(R"({"result_summary": {"display_ref": "@session/out.txt"},
                                 "exact_read_plan": {"artifact_ref": "tr_r1_2_c1", "source": "wire_result"},
                                 "path_ref": "@session/in.txt", "file_path": "/x/f",
                                 "result_files": {"z": "@session/z", "a": "@session/a"}})"),
                           {" @session/k ", "", "@session/in.txt"});
  EXPECT_EQ(continuity_record_recovery_refs(record),
            (std::vector<std::string>{"@session/out.txt", "tr_r1_2_c1", "@session/a", "@session/z", "@session/k",
                                      "@session/in.txt"}));
  std::vector<std::string> many;
  for (int i = 0; i < 20; ++i) many.push_back("k" + std::to_string(i));
  const auto refs = continuity_record_recovery_refs(with(Json::object(), Json::object(), many));
  ASSERT_EQ(refs.size(), 16u);
  // The limit is 16 and the newest are kept, so of k0 to k19 the first four fall away.
  EXPECT_EQ(refs.front(), "k4");

  EXPECT_FALSE(continuity_record_matches_recovery_refs(record, {}));
  EXPECT_TRUE(continuity_record_matches_recovery_refs(record, {"@session/k"}));
  // The record's own refs are trimmed but the wanted ones are compared as given, so blanks around
  // a wanted ref prevent a match.
  EXPECT_FALSE(continuity_record_matches_recovery_refs(record, {" @session/k "}));
  EXPECT_FALSE(continuity_record_matches_recovery_refs(record, {"@session/none"}));
}

// Two things are needed: a count that is a non-negative whole number, and an array of identities
// or patent numbers, which may be empty. So a total of 0 with an empty array qualifies, while
// 12.0, -1 and "3" do not count as numbers here.
TEST(ToolContinuityRecovery, DocumentSearchRecords) {
  struct Case {
    const char* digest;
    bool expected;
  };
  for (const auto& [digest, expected] : std::vector<Case>{
           {R"({"matched_total": 0, "doc_identities": []})", true},
           {R"({"matched_total": 12.0, "top_patent_numbers": ["US1"]})", false},
           {R"({"returned_count": 5, "doc_identities": "x", "top_patent_numbers": []})", true},
           {R"({"returned_count": -1, "doc_identities": []})", false},
           {R"({"matched_total": "3", "doc_identities": []})", false},
           {R"({"matched_total": 3})", false},
           {R"([1])", false},
       }) {
    SCOPED_TRACE(digest);
    // The input is empty and the tool name is "files", so the verdict rests on the digest alone.
    EXPECT_EQ(is_document_search_continuity_record(with(Json::object(), j(digest))), expected);
  }
}

}  // namespace
}  // namespace ostrel::context_packs
