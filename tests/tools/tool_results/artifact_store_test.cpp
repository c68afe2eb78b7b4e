// Storing a finished tool call as its artifact folder: the files on disk, the
// manifest's members, the status rule, loading the manifest and the stored
// sources back, refusing forged file names, and recording follow-up bundles.
#include <gtest/gtest.h>

#include <deque>

#include <filesystem>
#include <string>
#include <vector>

#include "infra/clock.hpp"
#include "runtime/session_state.hpp"
#include "infra/files/user_data_paths.hpp"
#include "support/planted_links.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/tool_results/artifact_folder.hpp"
#include "tools/tool_results/artifact_persist.hpp"
#include "tools/tool_results/artifact_units.hpp"
#include "tools/tool_results/result_status.hpp"
#include "tools/tool_results/unfinished_artifacts.hpp"
#include "support/test_paths.hpp"
#include "support/json_literal.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;

using ::ostrel::test::j;

// Reads the expected text from the source tree, so the test does not depend on the directory it is
// run from.
std::string golden(const std::string& name) {
  return test::read_text(test::source_dir() / "tests" / "tools" / "tool_results" / "golden" / name);
}

// Gives each test its own session folder and a fixed clock, with helpers that fill in a plain
// call. Calls made from input() without changes share the reference tr_r1_2_c1, so storing a
// second one replaces the first.
struct ArtifactStore : ::testing::Test {
  runtime::SessionState session;

  ArtifactStore() {
    session.session_dir = test::make_temp_dir("ostrel-artifacts-");
    // 2026-01-02T03:04:05.5Z
    infra::set_clock_for_tests([] { return infra::SystemTime(std::chrono::milliseconds(1767323045500)); });
  }
  ~ArtifactStore() override {
    // The clock is set for the whole process, so it has to be cleared here or later tests would
    // keep the fixed time.
    infra::set_clock_for_tests({});
    fs::remove_all(session.session_dir);
  }

  // An input whose result the fixture keeps, as a caller keeps the result it stores.
  ToolResultArtifactInput input(Json result, bool is_error = false) {
    // The input holds only a pointer to its result. A deque leaves earlier elements where they are
    // when it grows, so a test can hold several inputs at once; a vector could move them and leave
    // the pointers dangling.
    results.push_back(std::move(result));
    ToolResultArtifactInput in;
    in.request_id = "r1";
    in.step = 2;
    in.tool_call_id = "c1";
    in.tool_name = "files";
    in.tool_provider = "builtin";
    in.result = &results.back();
    in.is_error = is_error;
    return in;
  }

  // A failed store is recorded as a test failure and gives an empty artifact, so a test can chain
  // calls without checking each one.
  PersistedToolResultArtifact persist(const ToolResultArtifactInput& in) {
    auto stored = persist_tool_result_artifact(session, in);
    EXPECT_TRUE(stored) << stored.error();
    return stored ? *stored : PersistedToolResultArtifact{};
  }

  fs::path folder(const std::string& ref) { return artifact_folder(session, ref); }

  std::deque<Json> results;
};

// The structured content is chosen over the text in "content". A string inside it that holds JSON
// is opened in the primary payload, so nested becomes {"a": [1]}, while the wire result keeps the
// string as it came.
TEST_F(ArtifactStore, AnMcpResultIsStoredWholeWithItsStructuredPayloadAndAManifestLast) {
  auto in = input(j(R"({"content": [{"type": "text", "text": "ignored"}],
                        "structuredContent": {"rows": [{"id": 1}], "nested": "{\"a\": [1]}"},
                        "path_handles": [{"handle": "@x", "path": "/elsewhere/file.md"}]})"));
  in.tool_name = "mcp_srv__search";
  in.tool_provider = "mcp";
  in.request_id = "req-1";
  in.tool_call_id = "call_9";
  in.mcp_server_name = "srv";
  in.mcp_original_name = "search";
  in.mcp_role = "discovery";
  in.schema_fingerprint = "fp1";
  // Handles and paths given by the caller end up in the manifest, which is compared with the
  // golden text below.
  in.path_handles = {"@session/out/rows.ndjson", "@upload:a/notes.md"};
  in.output_paths = {"/data/out/report.md"};  // outside the session: no display candidate
  const auto stored = persist(in);

  EXPECT_EQ(stored.artifact_ref, "tr_req-1_2_call_9");
  ASSERT_TRUE(stored.primary_payload);
  EXPECT_EQ(*stored.primary_payload, j(R"({"rows": [{"id": 1}], "nested": {"a": [1]}})"));
  const fs::path dir = folder(stored.artifact_ref);
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before the comparison.
  std::ranges::sort(files);
  // A call without units keeps no file of them: its manifest says so.
  EXPECT_EQ(files, (std::vector<std::string>{"manifest.json", "primary_payload.json", "wire_result.json"}));
  EXPECT_EQ(stored.manifest.citation_units_stored, false);
  EXPECT_EQ(stored.manifest.metric_units_stored, false);
  // The recorded size is that of the file on disk, in bytes, not the number of characters.
  EXPECT_EQ(stored.manifest.wire_result_bytes, fs::file_size(dir / "wire_result.json"));
  EXPECT_EQ(Json::parse(test::read_text(dir / "wire_result.json")), *in.result);
  // The whole text is compared, including member order and layout. This works because the clock is
  // fixed and the ids are given, so created_at and the reference do not vary between runs.
  EXPECT_EQ(test::read_text(dir / "manifest.json"), golden("manifest.json"));

  // The manifest read from disk must equal the one handed back by the store, so callers may use
  // either.
  auto loaded = load_tool_result_manifest(session, stored.artifact_ref);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, stored.manifest);
  EXPECT_EQ(load_tool_result_source(session, stored.artifact_ref, ToolResultRawSource::primary_payload),
            *stored.primary_payload);
  EXPECT_EQ(load_tool_result_source(session, stored.artifact_ref, ToolResultRawSource::wire_result), *in.result);
  // Without a file the units load as an empty list, not as an error.
  EXPECT_EQ(load_tool_result_citation_units(session, stored.artifact_ref), std::vector<ArtifactCitationUnit>{});
  EXPECT_EQ(load_tool_result_metric_units(session, stored.artifact_ref), std::vector<ArtifactMetricUnit>{});
}

// The preferred way to read a result follows from what was stored. Without a payload file the wire
// result is preferred, read by pointer when it is structured and by excerpt when it is plain text.
// Text that parses as a JSON container becomes a structured payload; other text stays text and
// records why it was not parsed.
TEST_F(ArtifactStore, ReadCharacteristicsFollowThePayloadThatWasStored) {
  struct Case {
    const char* result;
    McpPrimaryPayloadKind kind;
    bool payload_file;
    ToolResultRawSource source;
    ToolResultSourceQuality quality;
    ToolResultReadMode mode;
    // Length of the text the payload was taken from, or 0 when there is none. " [1, 2] " counts 6
    // after trimming. "héllo" and "{broken" count 5 + 7 = 12, with the accented letter as one
    // character.
    std::uint64_t source_chars;
    std::optional<std::string> parse_failure;
  };
  const std::vector<Case> cases = {
      {R"({"rows": [1]})", McpPrimaryPayloadKind::none, false, ToolResultRawSource::wire_result,
       ToolResultSourceQuality::exact_structured, ToolResultReadMode::json_pointer, 0, std::nullopt},
      {R"("plain text")", McpPrimaryPayloadKind::none, false, ToolResultRawSource::wire_result,
       ToolResultSourceQuality::exact_text, ToolResultReadMode::char_excerpt, 0, std::nullopt},
      {R"({"content": [{"text": " [1, 2] "}]})", McpPrimaryPayloadKind::structured, true,
       ToolResultRawSource::primary_payload, ToolResultSourceQuality::exact_structured,
       ToolResultReadMode::json_pointer, 6, std::nullopt},
      {R"({"content": [{"text": "héllo"}, {"text": "{broken"}]})", McpPrimaryPayloadKind::text, true,
       ToolResultRawSource::primary_payload, ToolResultSourceQuality::exact_text, ToolResultReadMode::char_excerpt,
       12, std::string("non_container_text")},
  };
  for (const auto& c : cases) {
    // The cases use the same ids, so each store also replaces the folder of the case before it.
    const auto stored = persist(input(j(c.result)));
    const auto& m = stored.manifest;
    EXPECT_EQ(m.primary_payload_kind, c.kind) << c.result;
    EXPECT_EQ(m.primary_payload_present, c.payload_file) << c.result;
    // Flag, path and file have to agree; a reader that trusts the manifest would otherwise open a
    // file that is not there.
    EXPECT_EQ(m.primary_payload_path.has_value(), c.payload_file) << c.result;
    EXPECT_EQ(fs::exists(folder(stored.artifact_ref) / "primary_payload.json"), c.payload_file) << c.result;
    EXPECT_EQ(m.preferred_read_source, c.source) << c.result;
    EXPECT_EQ(m.preferred_read_quality, c.quality) << c.result;
    EXPECT_EQ(m.preferred_read_mode, c.mode) << c.result;
    EXPECT_EQ(m.primary_payload_source_chars, c.source_chars) << c.result;
    EXPECT_EQ(m.primary_payload_parse_failure, c.parse_failure) << c.result;
    if (!c.payload_file) {
      // The missing payload has its own error code, apart from a file that cannot be opened.
      EXPECT_EQ(load_tool_result_source(session, stored.artifact_ref, ToolResultRawSource::primary_payload).error(),
                "PRIMARY_PAYLOAD_NOT_AVAILABLE");
    }
  }
}

// A second store of the same call reuses the folder, so anything left from the first could be
// taken for part of the new result.
TEST_F(ArtifactStore, StoringAgainOverwritesAndResetsTheUnits) {
  const auto first = persist(input(j(R"({"structuredContent": {"a": 1}})")));
  // Both lists are empty; the call checks that units can be recorded for an artifact that already
  // exists.
  ASSERT_TRUE(persist_tool_result_units(session, first.artifact_ref, {}, {}));
  // Plants a units file by hand. If it survived the second store, its contents would be attached
  // to a result they do not belong to.
  test::write_text(folder(first.artifact_ref) / "citation_units.json", "[1]");
  const auto second = persist(input(j(R"({"rows": []})")));
  EXPECT_EQ(second.artifact_ref, first.artifact_ref);
  EXPECT_FALSE(fs::exists(folder(first.artifact_ref) / "citation_units.json"));
  EXPECT_EQ(load_tool_result_citation_units(session, first.artifact_ref), std::vector<ArtifactCitationUnit>{});
  // The first result had structured content and this one has none, so the new manifest must not
  // carry over the old payload path.
  EXPECT_FALSE(second.manifest.primary_payload_path);
  EXPECT_EQ(load_tool_result_source(session, first.artifact_ref, ToolResultRawSource::wire_result), j(R"({"rows": []})"));
}

// A crash before the manifest leaves a folder whose files may be torn or
// longer than the new ones; storing the call then writes each file whole.
TEST_F(ArtifactStore, AFolderLeftWithoutAManifestIsStoredWhole) {
  // Computes the reference from the same ids that input() uses, so the leftovers lie exactly where
  // the store will write.
  const fs::path left = folder(artifact_ref_for("r1", 2, "c1"));
  fs::create_directories(left);
  // The torn text is longer than the new {"rows": []}. Writing over it without cutting the file
  // would leave the old tail behind and make the JSON unreadable.
  test::write_text(left / "wire_result.json", R"({"rows": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13)");
  test::write_text(left / "citation_units.json", "[{\"torn\"");
  const auto stored = persist(input(j(R"({"rows": []})")));
  EXPECT_EQ(load_tool_result_source(session, stored.artifact_ref, ToolResultRawSource::wire_result), j(R"({"rows": []})"));
  EXPECT_FALSE(fs::exists(left / "citation_units.json"));
  EXPECT_EQ(load_tool_result_citation_units(session, stored.artifact_ref), std::vector<ArtifactCitationUnit>{});
}

// Both call ids clean to call_1. The hash of the raw id keeps the folders apart; with a shared one
// the second result would replace the first.
TEST_F(ArtifactStore, CallsWhoseIdsCleanAlikeKeepSeparateResults) {
  auto a = input(j(R"({"n": 1})"));
  a.tool_call_id = "call.1";
  auto b = input(j(R"({"n": 2})"));
  b.tool_call_id = "call:1";
  const auto stored_a = persist(a);
  const auto stored_b = persist(b);
  EXPECT_NE(stored_a.artifact_ref, stored_b.artifact_ref);
  EXPECT_EQ(load_tool_result_source(session, stored_a.artifact_ref, ToolResultRawSource::wire_result), *a.result);
  EXPECT_EQ(load_tool_result_source(session, stored_b.artifact_ref, ToolResultRawSource::wire_result), *b.result);
  // The manifest keeps the call id as given, since it cannot be recovered from the cleaned
  // reference.
  EXPECT_EQ(load_tool_result_manifest(session, stored_a.artifact_ref)->tool_call_id, "call.1");
}

// Path handles in the result whose path is blank or not a string are passed over. That leaves the
// two output paths: the report lies in the session and is shown as a session handle, while the row
// file lies outside it and is not used.
TEST_F(ArtifactStore, DisplayRefPrefersRowStreamsThenSessionFiles) {
  auto in = input(j(R"({"path_handles": [{"path": "  "}, {"path": 3}]})"));
  in.output_paths = {(session.session_dir / "out" / "report.md").string(), "/not/in/session.ndjson"};
  EXPECT_EQ(persist(in).manifest.display_ref, "@session/out/report.md");
  // The input still has its output paths, but the upload handle names an .ndjson row file and is
  // preferred to the report.
  in.path_handles = {"@upload:u1/rows.ndjson", "@session"};
  EXPECT_EQ(persist(in).manifest.display_ref, "@upload:u1/rows.ndjson");
  // With neither handles nor paths there is nothing to show, and the field stays unset.
  EXPECT_FALSE(persist(input(j("{}"))).manifest.display_ref);
}

// One rule feeds two vocabularies: failed, partial and completed in the manifest, and error,
// partial and ok in the envelope. The call's error flag wins over a status of "ok". Otherwise the
// status word is trimmed and compared without regard to case, and an unknown word, a number or a
// result that is not an object counts as finished.
TEST(ResultStatus, FailedCallsAndStatusWords) {
  struct Case {
    const char* result;
    bool is_error;
    const char* stored;
    const char* envelope;
  };
  for (const auto& c : std::vector<Case>{{R"({"status": "ok"})", true, "failed", "error"},
                                         {R"({"status": " Partial "})", false, "partial", "partial"},
                                         {R"({"status": "ERROR"})", false, "failed", "error"},
                                         {R"({"status": "failed"})", false, "failed", "error"},
                                         {R"({"status": "done"})", false, "completed", "ok"},
                                         {R"({"status": 3})", false, "completed", "ok"},
                                         {R"(["status"])", false, "completed", "ok"}}) {
    EXPECT_EQ(tool_result_artifact_status(j(c.result), c.is_error), c.stored) << c.result;
    EXPECT_EQ(envelope_status_from_result(j(c.result), c.is_error), c.envelope) << c.result;
  }
}

// A reference and the file names in a manifest both become parts of a path, so each must be a
// single plain name.
TEST_F(ArtifactStore, LoadingRefusesReferencesAndFileNamesThatLeaveTheFolder) {
  const auto stored = persist(input(j(R"({"a": 1})")));
  test::write_text(session.session_dir / "secret.json", R"({"secret": true})");
  // The length is given for the last entry because a string built from the literal alone would end
  // at the zero character and test just "a".
  for (const std::string& ref : std::vector<std::string>{"", ".", "..", "../x", "a/b", std::string("a\0b", 3)}) {
    auto loaded = load_tool_result_manifest(session, ref);
    ASSERT_FALSE(loaded) << ref;
    EXPECT_NE(loaded.error().find("is not a plain folder name"), std::string::npos) << loaded.error();
  }
  const fs::path manifest = folder(stored.artifact_ref) / "manifest.json";
  // Each round starts again from the good text, so a single member is forged at a time and the
  // refusal can be tied to it.
  const std::string good = test::read_text(manifest);
  for (std::string forged : {"../../secret.json", "/etc/passwd", "sub/wire_result.json", "..", "a\\\\b"}) {
    // The load asks for the wire result, yet a bad name in another member refuses it too: the
    // names are checked together, not just the one about to be opened.
    for (std::string key : {"wire_result_path", "primary_payload_path", "metric_units_path"}) {
      Json text = Json::parse(good);
      text[key] = forged;
      test::write_text(manifest, text.dump());
      auto loaded = load_tool_result_source(session, stored.artifact_ref, ToolResultRawSource::wire_result);
      ASSERT_FALSE(loaded) << key << " " << forged;
      EXPECT_NE(loaded.error().find("is not a plain name inside the artifact folder"), std::string::npos)
          << loaded.error();
    }
  }
}

// Callers see the system's or the parser's own text for a failed load. A missing artifact and a
// missing wire file both give the message for a file that does not exist.
TEST_F(ArtifactStore, LoadErrorsAreThePlainMessages) {
  EXPECT_EQ(load_tool_result_manifest(session, "tr_missing_1_c").error(), "No such file or directory");
  const auto stored = persist(input(j(R"({"a": 1})")));
  const fs::path dir = folder(stored.artifact_ref);
  // The manifest stays valid here, so the parse error can come only from the wire file.
  test::write_text(dir / "wire_result.json", "{not json");
  auto source = load_tool_result_source(session, stored.artifact_ref, ToolResultRawSource::wire_result);
  ASSERT_FALSE(source);
  EXPECT_NE(source.error().find("parse error"), std::string::npos) << source.error();
  fs::remove(dir / "wire_result.json");
  EXPECT_EQ(load_tool_result_source(session, stored.artifact_ref, ToolResultRawSource::wire_result).error(),
            "No such file or directory");
  test::write_text(dir / "manifest.json", R"({"schema_version": 6})");
  // Searching backwards from position 0 finds a match only at the very start, so this tests the
  // prefix and ignores the line and column after it.
  EXPECT_EQ(load_tool_result_manifest(session, stored.artifact_ref).error().rfind("missing field `artifact_ref`", 0),
            0u);
}

// A path built without a session folder would be relative and land in the current directory. The
// store has to fail instead, and the second check looks for the folder such a path would have
// created.
TEST_F(ArtifactStore, ASessionWithoutAFolderStoresNothing) {
  runtime::SessionState no_folder;
  auto stored = persist_tool_result_artifact(no_folder, input(j("{}")));
  EXPECT_FALSE(stored);
  EXPECT_FALSE(fs::exists(fs::current_path() / "tool_results" / "tr_r1_2_c1"));
}

// Recording a bundle loads the stored manifest, changes the follow-up fields and writes it back.
TEST_F(ArtifactStore, FollowupBundleRefsAreRecordedAndAnOldContinuationRemoved) {
  const auto stored = persist(input(j(R"({"a": 1})")));
  // The values go in as manifest, summary, primary rows, kind and continuation. The checks below
  // name each field, so a swapped pair would show.
  WrittenToolFollowupBundle bundle{"@tool:b/manifest.json", "@tool:b/summary.json", "@tool:b/rows.ndjson",
                                   "rows_ndjson", std::string("@tool:b/next.json")};
  auto first = persist_tool_result_followup_bundle_refs(session, stored.artifact_ref, bundle);
  ASSERT_TRUE(first) << first.error();
  // The bundle's manifest is also the place to start a recovery from, so the same reference fills
  // two fields.
  EXPECT_EQ(first->recovery_entry_ref, "@tool:b/manifest.json");
  EXPECT_EQ(first->followup_bundle_manifest_ref, "@tool:b/manifest.json");
  EXPECT_EQ(first->followup_bundle_primary_ref, "@tool:b/rows.ndjson");
  EXPECT_EQ(first->followup_bundle_summary_ref, "@tool:b/summary.json");
  EXPECT_EQ(first->followup_bundle_primary_kind, "rows_ndjson");
  EXPECT_EQ(first->followup_bundle_continuation_ref, "@tool:b/next.json");
  // A bundle without a continuation must clear the stored one; keeping it would send a reader to a
  // continuation that belongs to the earlier bundle.
  bundle.continuation_ref.reset();
  ASSERT_TRUE(persist_tool_result_followup_bundle_refs(session, stored.artifact_ref, bundle));
  auto loaded = load_tool_result_manifest(session, stored.artifact_ref);
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->followup_bundle_continuation_ref);
  EXPECT_EQ(loaded->created_at, stored.manifest.created_at);

  auto missing = persist_tool_result_followup_bundle_refs(session, "tr_none_1_c", bundle);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  // A failed update must not leave a folder behind for an artifact that was not stored.
  EXPECT_FALSE(fs::exists(folder("tr_none_1_c")));
}

// In a session folder of the sessions folder, a results folder a confined
// script replaced by a link out refuses the store, and stored files replaced
// by links out are never read back.
TEST_F(ArtifactStore, NoResultIsStoredOrReadThroughAPlantedLink) {
  if (!test::links_can_be_planted()) GTEST_SKIP() << "this kernel offers no Landlock confinement";
  test::TempHome home;
  // The fixture's destructor removes whatever session_dir names at the end, so the first folder
  // has to go before the field is changed.
  fs::remove_all(session.session_dir);
  // The session now lies in the sessions folder of the temporary home, and the link's target lies
  // in the same home but outside the session.
  session.session_dir = *infra::sessions_dir() / "s1";
  fs::create_directories(session.session_dir);
  const fs::path outside = home.path() / "outside";
  fs::create_directories(outside);
  test::write_text(outside / "secret.json", R"({"secret": "OUTSIDE-WORDS"})");
  const ToolResultArtifactInput in = input(Json{{"ok", true}});

  // The helper returns an empty string on success, otherwise the reason.
  ASSERT_EQ(test::plant_link(session.session_dir, "tool_results", outside), "");
  auto refused = persist_tool_result_artifact(session, in);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("a symbolic link leads out of the session folder"), std::string::npos)
      << refused.error();
  // One entry means the folder still holds just secret.json and the refused store wrote nothing
  // through the link.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);

  // This removes the link itself and not the folder it points to, so the next store can create a
  // real results folder.
  fs::remove(session.session_dir / "tool_results");
  auto stored = persist_tool_result_artifact(session, in);
  ASSERT_TRUE(stored) << stored.error();
  const std::string ref = stored->manifest.artifact_ref;
  const fs::path folder = fs::path("tool_results") / ref;
  // The link's target is valid JSON, so a load that followed it would succeed; the failure shows
  // that the link was not followed.
  ASSERT_EQ(test::plant_link(session.session_dir, folder / stored->manifest.wire_result_path, outside / "secret.json"), "");
  auto source = load_tool_result_source(session, ref, ToolResultRawSource::wire_result);
  EXPECT_FALSE(source);
  ASSERT_EQ(test::plant_link(session.session_dir, folder / manifest_file_name, outside / "secret.json"), "");
  auto manifest = load_tool_result_manifest(session, ref);
  ASSERT_FALSE(manifest);
  // The error text itself must not carry any of the outside file's contents.
  EXPECT_EQ(manifest.error().find("OUTSIDE-WORDS"), std::string::npos);
}

}  // namespace
}  // namespace ostrel::tools

namespace ostrel::tools {
namespace {

// A kill between a new folder's files and its manifest leaves a folder no
// reader opens; only such folders of references go, and links are left alone.
TEST(UnfinishedArtifacts, OnlyReferenceFoldersWithoutAManifestAreRemoved) {
  // Sets up one folder for each outcome: finished, killed before the manifest, empty, not named
  // like a reference, and a link to an unfinished folder elsewhere.
  const fs::path session = test::make_temp_dir("ostrel-unfinished-");
  const fs::path results = session / "tool_results";
  const fs::path outside = test::make_temp_dir("ostrel-unfinished-outside-");
  test::write_text(results / "tr_r1_1_done" / "manifest.json", "{}");
  test::write_text(results / "tr_r1_1_done" / "wire_result.json", "{}");
  test::write_text(results / "tr_r1_2_killed" / "wire_result.json", "");
  fs::create_directories(results / "tr_r1_3_empty");
  test::write_text(results / "kept_by_someone_else" / "notes.json", "{}");
  test::write_text(outside / "tr_r9_1_x" / "wire_result.json", "");
  fs::create_directory_symlink(outside / "tr_r9_1_x", results / "tr_r1_4_link");

  // The count covers the killed and the empty folder. The linked one also has no manifest, but it
  // is not a real folder and is not counted.
  EXPECT_EQ(remove_unfinished_artifact_folders(session), 2u);
  EXPECT_TRUE(fs::exists(results / "tr_r1_1_done" / "wire_result.json"));
  EXPECT_FALSE(fs::exists(results / "tr_r1_2_killed"));
  EXPECT_FALSE(fs::exists(results / "tr_r1_3_empty"));
  EXPECT_TRUE(fs::exists(results / "kept_by_someone_else" / "notes.json"));
  EXPECT_TRUE(fs::is_symlink(results / "tr_r1_4_link"));
  // Checked apart from the link, because a removal that followed it could empty the target and
  // still leave the link in place.
  EXPECT_TRUE(fs::exists(outside / "tr_r9_1_x" / "wire_result.json"));

  // One folder at a time: an unfinished one goes, a finished one stays.
  test::write_text(results / "tr_r2_1_half" / "wire_result.json", "{\"a\":");
  remove_unfinished_artifact_folder(results / "tr_r2_1_half");
  remove_unfinished_artifact_folder(results / "tr_r1_1_done");
  EXPECT_FALSE(fs::exists(results / "tr_r2_1_half"));
  EXPECT_TRUE(fs::exists(results / "tr_r1_1_done" / "manifest.json"));

  // A link where the tool_results folder should be is not entered.
  fs::remove_all(results);
  // The target holds tr_r9_1_x, a folder without a manifest, so entering the link would give a
  // count of 1 and delete it.
  fs::create_directory_symlink(outside, results);
  EXPECT_EQ(remove_unfinished_artifact_folders(session), 0u);
  EXPECT_TRUE(fs::exists(outside / "tr_r9_1_x" / "wire_result.json"));
  // The session goes first; remove_all deletes the link in it without following it, and the
  // outside folder is then removed by its own path.
  fs::remove_all(session);
  fs::remove_all(outside);
}

}  // namespace
}  // namespace ostrel::tools
