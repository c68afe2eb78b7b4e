/*
 * Checks the session's runtime state file from both ends: text to state through the reader, and
 * live session to text through persisting. Reading, cleaning and writing are separate steps with
 * separate rules. The reader rejects malformed or duplicated fields and fills in defaults,
 * cleaning normalizes and drops entries, and persisting turns the maps of a SessionState into
 * cleaned lists before it writes them. Tests that touch the disk use a temporary home, since
 * handles are checked against real files.
 */
#include "runtime/session_runtime_state.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "infra/text/json.hpp"
#include "runtime/session_access.hpp"
#include "runtime/session_record_json.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace fs = std::filesystem;
using namespace ostrel::runtime;
using ostrel::infra::OrderedJson;

namespace {

using ostrel::test::read_text;

// Returns the keys in the order the object stores them, so comparing the result with a list checks
// the order of the fields as well as their presence.
std::vector<std::string> keys_of(const OrderedJson& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// A parse failure is recorded and a default state returned, so the calling test goes on instead of
// reading a missing value. The error text is evaluated only when the expectation fails.
SessionRuntimeState parse_ok(std::string_view text) {
  auto state = parse_session_runtime_state(text);
  EXPECT_TRUE(state) << state.error();
  return state ? *state : SessionRuntimeState{};
}

TEST(SessionRuntimeState, EmptyObjectReadsAsDefaults) {
  SessionRuntimeState state = parse_ok("{}");
  EXPECT_EQ(state, SessionRuntimeState{});
  EXPECT_EQ(state.schema_version, 3u);
  EXPECT_EQ(state.active_context_policy, ContextPolicy{});
  // An explicit null for these optional fields means the same as leaving them out. That does not
  // hold everywhere: a null active_context_policy is an error.
  EXPECT_EQ(parse_ok(R"({"active_skill": null, "mission": null})"), SessionRuntimeState{});
}

TEST(SessionRuntimeState, SchemaVersionZeroReadsAsThreeAndOthersStay) {
  // Parsing keeps the 0; it is the cleaning step that turns it into 3.
  EXPECT_EQ(sanitize_session_runtime_state(parse_ok(R"({"schema_version": 0})")).schema_version, 3u);
  SessionRuntimeState seven = sanitize_session_runtime_state(parse_ok(R"({"schema_version": 7})"));
  EXPECT_EQ(seven.schema_version, 7u);
  // The state still holds 7 in memory, but the JSON is stamped with 3 whatever the state says.
  EXPECT_EQ(session_runtime_state_to_json(seven).value()["schema_version"], 3);
}

TEST(SessionRuntimeState, UnreadableFiles) {
  // Each pair holds a text and the start of the expected error. An empty start matches any
  // message, so those cases only require that reading fails. The value 4294967296 is one more than
  // a 32-bit unsigned integer can hold. The pair of skill_resource_states and
  // skill_reference_states fails because both names stand for one field, which makes the second a
  // duplicate.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"loaded_skills": ["a"], "loaded_skills": ["b"]})", "duplicate field `loaded_skills`"},
      {R"({"active_context_policy": {"evidence_mode": "a", "evidence_mode": "b"}})",
       "duplicate field `evidence_mode`"},
      {R"({"active_context_policy": {"lane_budget_tokens": {"task_state": 1, "task_state": 2}}})",
       "duplicate field `task_state`"},
      {R"({"folder_mounts": [{"mount_id": "a", "mount_id": "b", "label": "x", "root_path": "/x"}]})",
       "duplicate field `mount_id`"},
      {R"({"loaded_skills": "a"})", ""},
      {R"({"schema_version": -1})", ""},
      {R"({"schema_version": 4294967296})", ""},
      {R"({"active_context_policy": null})", ""},
      {R"({"skill_resource_states": [{"skill_name": "s", "resource_id": "r", "status": "Read"}]})",
       "unknown variant `Read`, expected one of `read`, `materialized`"},
      {R"({"script_provenance": [{"path": "p", "kind": "script", "content_sha256": "h", "updated_at": 1}]})",
       "unknown variant `script`"},
      {R"({"script_provenance": [{"path": "p", "kind": "unknown", "content_sha256": "h"}]})",
       "missing field `updated_at`"},
      {R"({"persisted_path_handles": [{"handle": "@u", "entry": {"resolved_path": "/x"}}]})",
       "missing field `kind`"},
      {R"({"persisted_path_handles": [{"handle": "@u", "entry": {"resolved_path": "/x", "kind": "Upload"}}]})",
       "unknown variant `Upload`"},
      {R"({"image_assets": [{"image_ref": "@image:a", "source_type": "local", "original_source": "x"}]})",
       "missing field `preview_source`"},
      {R"({"skill_resource_states": [], "skill_reference_states": []})", "duplicate field"},
      {"{not json", ""},
  };
  for (const auto& [text, error_start] : cases) {
    // Adds the JSON text to failure messages, as the loop would otherwise not show which case
    // broke.
    SCOPED_TRACE(text);
    auto state = parse_session_runtime_state(text);
    // The error may only be read when there is no value, so a text that parses by mistake ends the
    // test here.
    ASSERT_FALSE(state);
    EXPECT_TRUE(state.error().starts_with(error_start)) << state.error();
  }
}

TEST(SessionRuntimeState, ReaderPresenceRules) {
  // Every entry gives little more than its required fields, so the checks below show the defaults.
  // Repeated keys are tolerated in two places: inside an unknown field, and inside the free-form
  // provenance object of an image. The resource states come in under their other accepted name,
  // skill_reference_states.
  SessionRuntimeState state = parse_ok(R"({
    "unknown_key": {"dup": 1, "dup": 2},
    "active_context_policy": {"evidence_mode": "strict", "lane_budget_tokens": {"task_state": 10}},
    "skill_reference_states": [{"skill_name": "s", "resource_id": "r", "status": "read"}],
    "script_provenance": [{"path": "p", "kind": {"user_uploaded": null}, "content_sha256": "h", "updated_at": 1}],
    "persisted_path_handles": [{"handle": "@u", "entry": {"resolved_path": "/x", "kind": {"upload": null}}}],
    "folder_mounts": [{"mount_id": "a", "label": "A", "root_path": "/a"}],
    "image_assets": [{"image_ref": "@image:a", "source_type": "local", "original_source": "x",
                      "preview_source": {"source_type": "local", "path_or_url": "/x"},
                      "provenance": {"k": 1, "k": 2}}],
    "image_analysis_continuations": [{"continuation_state_id": "c"}]
  })");
  // A partial policy is laid over the defaults at both levels: only evidence_mode and one lane
  // budget differ from a default ContextPolicy.
  ContextPolicy expected_policy;
  expected_policy.evidence_mode = "strict";
  expected_policy.lane_budget_tokens.task_state = 10;
  EXPECT_EQ(state.active_context_policy, expected_policy);
  ASSERT_EQ(state.skill_resource_states.size(), 1u);
  EXPECT_EQ(state.skill_resource_states[0].updated_at, 0u);
  EXPECT_EQ(state.skill_resource_states[0].content_sha256, std::nullopt);
  ASSERT_EQ(state.script_provenance.size(), 1u);
  EXPECT_EQ(state.script_provenance[0].kind, SessionScriptProvenanceKind::user_uploaded);
  // The reader leaves this flag false even for an uploaded script. Cleaning is what raises it, so
  // a state that has only been parsed must not be relied on for it.
  EXPECT_FALSE(state.script_provenance[0].has_untrusted_origin);
  ASSERT_EQ(state.persisted_path_handles.size(), 1u);
  EXPECT_EQ(state.persisted_path_handles[0].entry,
            (PathHandleEntry{"/x", PathHandleKind::upload, false, false, false}));
  EXPECT_EQ(state.persisted_path_handles[0].metadata, std::nullopt);
  ASSERT_EQ(state.folder_mounts.size(), 1u);
  // Unlike the flags of a path handle, which default to false, a mount without this field is
  // writable.
  EXPECT_TRUE(state.folder_mounts[0].writable);
  // The 0 stays until cleaning replaces it with the current time.
  EXPECT_EQ(state.folder_mounts[0].selected_at, 0u);
  ASSERT_EQ(state.image_assets.size(), 1u);
  EXPECT_EQ(state.image_assets[0].preferred_transport, "direct");
  EXPECT_EQ(state.image_assets[0].origin_kind, "");
  ASSERT_EQ(state.image_analysis_continuations.size(), 1u);
  EXPECT_EQ(state.image_analysis_continuations[0],
            (ImageAnalysisContinuationState{.continuation_state_id = "c"}));
}

TEST(SessionRuntimeState, ContextPolicyFromText) {
  // The policy reader also works on a bare policy text and follows the same rules as inside the
  // state file: missing fields take defaults, while duplicates and wrong types fail. The number 8
  // in quotes is not converted.
  auto policy = read_context_policy_text(R"({"evidence_mode": "strict"})");
  ASSERT_TRUE(policy);
  EXPECT_EQ(policy->phase_graph, default_phase_graph());
  EXPECT_EQ(policy->search_metrics_visibility, "internal_only");
  EXPECT_EQ(policy->retrieval_topk, 8u);
  EXPECT_EQ(policy->dialogue_horizon_turns, 8u);
  EXPECT_EQ(policy->lane_budget_tokens, LaneBudgetTokens{});
  EXPECT_FALSE(read_context_policy_text(R"({"retrieval_topk": 1, "retrieval_topk": 2})"));
  EXPECT_FALSE(read_context_policy_text(R"({"retrieval_topk": "8"})"));
}

TEST(SessionRuntimeState, CleaningRules) {
  ostrel::test::TempHome home;
  // Handles are kept only if their target exists, so the entries meant to survive, or to fail for
  // another reason, point at this file.
  fs::path existing = home.path() / "kept.txt";
  std::ofstream(existing) << "x";

  SessionRuntimeState state;
  state.schema_version = 0;
  // Trimming comes before sorting and removing duplicates: the five names shrink to "a" and "b".
  // The active name is trimmed too and must then be among them.
  state.loaded_skills = {" b", "a", "", "b ", "a"};
  state.active_skill = " b ";
  using Kind = SessionScriptProvenanceKind;
  // Entries are merged by trimmed path, and the newest wins. For p1 that is time 9 over 5; for p2
  // both are at 3, so the later entry wins and brings its trimmed derived_from along. A blank path
  // or blank hash removes an entry. The three that stay come out sorted by path.
  state.script_provenance = {
      {"p1", Kind::agent_authored, "h", 5, std::nullopt, std::nullopt, false},
      {" p1 ", Kind::agent_authored, "h9", 9, std::nullopt, std::nullopt, false},
      {"p2", Kind::official_skill_source, "first", 3, "  ", std::nullopt, false},
      {"p2", Kind::official_skill_source, "second", 3, " src ", std::nullopt, false},
      {"p0", Kind::user_uploaded, "h", 1, std::nullopt, std::nullopt, false},
      {"  ", Kind::agent_authored, "h", 1, std::nullopt, std::nullopt, false},
      {"p3", Kind::agent_authored, " ", 1, std::nullopt, std::nullopt, false},
  };
  // Metadata with no field set is cleaned to nullopt, so the file does not carry an empty record.
  PathHandleMetadata empty_metadata;
  // Each of the last six handles breaks a rule: a missing target, a relative path, a handle that
  // expires with the turn, a skill handle, a token without "@", and a path with a NUL in it. The
  // explicit length 6 keeps that NUL in the string, which a plain literal would end at.
  state.persisted_path_handles = {
      {"  @upload:b ", {existing, PathHandleKind::upload, true, false, false}, empty_metadata},
      {"@upload:a", {existing, PathHandleKind::upload, true, false, false}, std::nullopt},
      {"@upload:gone", {home.path() / "gone", PathHandleKind::upload, true, false, false}, std::nullopt},
      {"@upload:rel", {"kept.txt", PathHandleKind::upload, true, false, false}, std::nullopt},
      {"@upload:turn", {existing, PathHandleKind::upload, true, false, true}, std::nullopt},
      {"@skillfs:x", {existing, PathHandleKind::skill, true, false, false}, std::nullopt},
      {"upload:nope", {existing, PathHandleKind::upload, true, false, false}, std::nullopt},
      {"@upload:nul", {existing.string() + std::string("\0/../x", 6), PathHandleKind::upload, true, false, false},
       std::nullopt},
  };
  // Images and continuations need a nonblank id. Images keep their incoming order, unlike the
  // lists above, which are sorted.
  state.image_assets = {SessionImageAsset{.image_ref = "   "}, SessionImageAsset{.image_ref = "@image:z"},
                        SessionImageAsset{.image_ref = "@image:a"}};
  state.image_analysis_continuations = {ImageAnalysisContinuationState{.continuation_state_id = ""},
                                        ImageAnalysisContinuationState{.continuation_state_id = "c"}};
  state.context_checkpoint = "  ";

  SessionRuntimeState clean = sanitize_session_runtime_state(state);
  EXPECT_EQ(clean.schema_version, 3u);
  EXPECT_EQ(clean.loaded_skills, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(clean.active_skill, "b");
  ASSERT_EQ(clean.script_provenance.size(), 3u);
  EXPECT_EQ(clean.script_provenance[0].path, "p0");
  // The input says false, but the user_uploaded kind forces the flag on.
  EXPECT_TRUE(clean.script_provenance[0].has_untrusted_origin);
  EXPECT_EQ(clean.script_provenance[1].content_sha256, "h9");
  EXPECT_EQ(clean.script_provenance[2].content_sha256, "second");
  EXPECT_EQ(clean.script_provenance[2].derived_from, "src");
  ASSERT_EQ(clean.persisted_path_handles.size(), 2u);
  EXPECT_EQ(clean.persisted_path_handles[0].handle, "@upload:a");
  EXPECT_EQ(clean.persisted_path_handles[1].handle, "@upload:b");
  EXPECT_EQ(clean.persisted_path_handles[1].metadata, std::nullopt);
  ASSERT_EQ(clean.image_assets.size(), 2u);
  EXPECT_EQ(clean.image_assets[0].image_ref, "@image:z");  // order kept
  ASSERT_EQ(clean.image_analysis_continuations.size(), 1u);
  EXPECT_EQ(clean.context_checkpoint, std::nullopt);
  // Cleaning its own output must change nothing, because a state may be cleaned again each time it
  // is read or written.
  EXPECT_EQ(sanitize_session_runtime_state(clean), clean);

  // An active skill that is not among the loaded ones is cleared rather than loaded.
  state.active_skill = "c";
  EXPECT_EQ(sanitize_session_runtime_state(state).active_skill, std::nullopt);
}

TEST(SessionRuntimeState, FileShapeKeysOrderAndIndent) {
  ostrel::test::TempHome home;
  // Nothing in the test creates this folder; persisting has to do it before writing.
  fs::path dir = home.path() / "sessions" / "s1";
  fs::path upload = home.path() / "upload.txt";
  std::ofstream(upload) << "x";

  SessionState state;
  state.id = "s1";
  state.session_dir = dir;
  state.skills.loaded_skills = {"pdf"};
  state.skills.active_skill = "pdf";
  state.path_handles.insert_or_assign("@upload:u", {upload, PathHandleKind::upload, true, false, false});
  // Metadata lives in a map of its own under the same token, and persisting joins the two into one
  // record. Only two of its fields are set, which lets the text below show how the unset ones are
  // written.
  state.path_handle_metadata.insert_or_assign("@upload:u", PathHandleMetadata{.mime_type = "text/plain", .registered_at_ms = 7});
  state.path_handles.insert_or_assign("@session", {dir, PathHandleKind::session, true, true, false});
  // Both states have time 4 and differ in their hash: the one for "r" has none and is dropped, so
  // only "q" reaches the file.
  state.skill_resource_states["pdf::r"] = {"pdf", "r", SkillResourceStateStatus::read, std::nullopt, 4};
  state.skill_resource_states["pdf::q"] = {"pdf", "q", SkillResourceStateStatus::materialized, "abc", 4};
  state.context_epoch_id = "epoch-1";
  state.history_summary = {{"first"}, 3};
  ASSERT_TRUE(persist_session_runtime_state(state));

  std::string text = read_text(dir / "session.runtime.json");
  // The ordered parser keeps the order of the text, which the key lists below depend on. The
  // mission key is absent since no mission was set.
  auto json = ostrel::infra::ordered_json_parse(text).value();
  EXPECT_EQ(keys_of(json),
            (std::vector<std::string>{"schema_version", "loaded_skills", "active_skill", "active_context_policy",
                                      "script_provenance", "skill_resource_states", "persisted_path_handles",
                                      "folder_mounts", "image_assets", "image_analysis_continuations",
                                      "context_checkpoint", "history_summary"}));
  EXPECT_EQ(keys_of(json["active_context_policy"]),
            (std::vector<std::string>{"phase_graph", "evidence_mode", "search_metrics_visibility",
                                      "retrieval_topk", "dialogue_horizon_turns", "lane_budget_tokens"}));
  EXPECT_EQ(keys_of(json["active_context_policy"]["lane_budget_tokens"]),
            (std::vector<std::string>{"mission_recap", "task_state", "phase_state", "evidence_cards",
                                      "recent_dialogue", "tool_envelopes"}));
  // The resource state without a hash is cleaned away; the other leaves `content_sha256` in place.
  ASSERT_EQ(json["skill_resource_states"].size(), 1u);
  EXPECT_EQ(keys_of(json["skill_resource_states"][0]),
            (std::vector<std::string>{"skill_name", "resource_id", "status", "content_sha256", "updated_at"}));
  ASSERT_EQ(json["persisted_path_handles"].size(), 1u);  // "@session" is not durable
  // In memory the checkpoint is just a string, but the file wraps it in an object.
  EXPECT_EQ(json["context_checkpoint"], OrderedJson({{"current_epoch_id", "epoch-1"}}));

  // Exact text of the file's start and of one handle record, with two spaces of indentation.
  EXPECT_TRUE(text.starts_with("{\n  \"schema_version\": 3,\n  \"loaded_skills\": [\n    \"pdf\"\n  ],\n"
                               "  \"active_skill\": \"pdf\",\n  \"active_context_policy\": {\n"
                               "    \"phase_graph\": [\n      \"define\",\n"))
      << text;
  // Unset metadata fields are written as null here, not left out. The upload path goes in as it
  // is, which works as long as it holds nothing that JSON must escape.
  std::string handle_text = "  \"persisted_path_handles\": [\n    {\n      \"handle\": \"@upload:u\",\n"
                            "      \"entry\": {\n        \"resolved_path\": \"" + upload.string() + "\",\n"
                            "        \"kind\": \"upload\",\n        \"readable\": true,\n"
                            "        \"writable\": false,\n        \"expires_with_turn\": false\n      },\n"
                            "      \"metadata\": {\n        \"mime_type\": \"text/plain\",\n"
                            "        \"content_kind\": null,\n        \"original_type\": null,\n"
                            "        \"normalized_read_target\": null,\n        \"registered_at_ms\": 7\n"
                            "      }\n    }\n  ],\n";
  // The block is searched for rather than compared at a fixed offset, since the policy and
  // resource states before it take up a varying amount of text.
  EXPECT_NE(text.find(handle_text), std::string::npos) << text;
  // The text ends at the closing brace, without a final newline.
  EXPECT_TRUE(text.ends_with("  \"history_summary\": {\n    \"evicted_span_summaries\": [\n      \"first\"\n"
                             "    ],\n    \"summarized_message_count\": 3\n  }\n}"))
      << text;

  // No active skill and no mission: both keys are left out; an empty epoch writes {}.
  state.skills.active_skill.reset();
  // A blank epoch counts as an empty one.
  state.context_epoch_id = "  ";
  // The second call replaces the file, so the keys written the first time must not linger.
  ASSERT_TRUE(persist_session_runtime_state(state));
  json = ostrel::infra::ordered_json_parse(read_text(dir / "session.runtime.json")).value();
  EXPECT_FALSE(json.contains("active_skill"));
  EXPECT_FALSE(json.contains("mission"));
  EXPECT_EQ(json["context_checkpoint"], OrderedJson::object());
}

// The values are chosen to be clean already: names are trimmed, times are nonzero and optional
// fields consistent. Persisting cleans before it writes, so anything it would alter could not
// compare equal after reading.
TEST(SessionRuntimeState, RecordsRoundTripThroughTheFile) {
  ostrel::test::TempHome home;
  fs::path dir = home.path() / "s";
  fs::path mount = home.path() / "m";
  fs::create_directories(mount);
  SessionState state;
  state.session_dir = dir;
  SessionMission mission;
  mission.objective_raw = "ship it";
  mission.constraints = OrderedJson::array({"fast"});
  mission.progress.mission_revision = 2;
  // The mission revision sits both in the typed member and in this raw object. Both hold 2, and
  // the comparison at the end covers the whole mission.
  mission.progress.fields = OrderedJson({{"summary", "half"}, {"mission_revision", 2}});
  mission.progress_revision = 4;
  mission.progress_update_seq = 9;
  mission.revision = 2;
  mission.created_at_ms = 1;
  mission.updated_at_ms = 5;
  state.mission = mission;
  state.context_policy.phase_graph = {"a"};
  state.context_policy.search_metrics_visibility = "user_appendix";
  // The last value must be true, because cleaning raises it for uploaded scripts and the record
  // would otherwise come back different.
  state.script_provenance["s.py"] = {"s.py", SessionScriptProvenanceKind::user_uploaded, "h", 3, "orig",
                                     PathHandleKind::upload, true};
  // A selected_at of 0 would be replaced by the current time, so a fixed 12 is used.
  state.folder_mounts = {{"m", "M", mount.string(), false, 12}};
  SessionImageAsset asset{.image_ref = "@image:1",
                          .source_type = "remote",
                          .original_source = "https://x/y.png",
                          .origin_kind = "user_remote",
                          .image_ordinal = 3,
                          .preview_source = {"remote", "https://x/y.png", "image/png"},
                          .provenance = OrderedJson({{"b", 1}, {"a", 2}})};
  state.image_assets[asset.image_ref] = asset;
  ImageAnalysisContinuationState continuation{.continuation_state_id = "c1", .scope_kind = "custom",
                                              .image_urls = {"u"}, .image_ordinals = {1, 2}, .next_index = 1};
  state.image_analysis_continuations["c1"] = continuation;
  ASSERT_TRUE(persist_session_runtime_state(state));

  auto read = read_session_runtime_state(dir / "session.runtime.json");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->mission, mission);
  EXPECT_EQ(read->active_context_policy, state.context_policy);
  // The session holds a map keyed by path, while the file holds a list; one entry in the map
  // becomes a list of one.
  EXPECT_EQ(read->script_provenance, std::vector{state.script_provenance["s.py"]});
  EXPECT_EQ(read->folder_mounts, state.folder_mounts);
  EXPECT_EQ(read->image_assets, std::vector{asset});
  EXPECT_EQ(read->image_analysis_continuations, std::vector{continuation});
}

// Shows that a failed conversion is reported and leaves no file behind. A mount label replaces bad
// bytes, but a path cannot: the changed path would name another file.
TEST(SessionRuntimeState, PathsThatAreNotUtf8CannotBeWritten) {
  ostrel::test::TempHome home;
  fs::path dir = home.path() / "s";
  fs::path odd = home.path() / std::string("caf\xE9.txt");
  // The file really exists, so cleaning keeps the handle and the failure comes from turning its
  // path into JSON text, not from a missing target.
  std::ofstream(odd) << "x";
  SessionState state;
  state.session_dir = dir;
  state.path_handles.insert_or_assign("@upload:odd", {odd, PathHandleKind::upload, true, false, false});
  auto written = persist_session_runtime_state(state);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "path contains invalid UTF-8 characters");
  // The JSON has to be complete before the target is opened, or a failure would leave an empty or
  // partial file.
  EXPECT_FALSE(fs::exists(dir / "session.runtime.json"));
}

}  // namespace
