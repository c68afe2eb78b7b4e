// The full tool-result envelope: the source it shows, inline payload or
// excerpt, error and status, confidence, read plan, summary additions, the
// JSON the model reads and one whole stored search result.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/tool_context/raw_context_limit.hpp"
#include "tools/tool_context/protocol_receipt.hpp"
#include "tools/tool_context/tool_result_envelope_builder.hpp"
#include "tools/tool_results/artifact_folder.hpp"
#include "support/test_paths.hpp"
#include "support/json_literal.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;

using ::ostrel::test::j;

using ::ostrel::test::repeat;

// The id is the same for every call made here, and it ends up in the artifact references that the
// tests compare.
llm::ToolUseRequest call(std::string name, Json input = Json::object()) {
  return {.id = "call_1", .name = std::move(name), .input = std::move(input)};
}

// Shared by the stored, live and golden tests. It returns 2 of 57 matches, and the rows differ in
// their long text: the first has claims, the second full_text. It is const because tests share it;
// those that need extra members change a copy. The golden file depends on this content.
const Json patent_search_result = j(R"({
  "returned_count": 2,
  "matched_total": 57,
  "query": "solid electrolyte interphase",
  "results": [
    {"patent_number": "US11234567B2", "title": "Lithium anode with artificial SEI layer",
     "publication_date": "2022-02-01", "assignee": "Northwind Cells", "score": 0.91,
     "abstract": "An anode coated with a fluorinated polymer layer that stabilises the interphase.",
     "claims": "1. An anode comprising a lithium metal layer and a fluorinated coating."},
    {"patent_number": "EP3987654A1", "title": "Electrolyte additive for stable interphase",
     "publication_date": "2022-04-27", "assignee": "Contoso Energy", "score": 0.84,
     "abstract": "A carbonate electrolyte with a nitrate additive forming a dense interphase.",
     "full_text": "Long description of the examples."}
  ]
})");

// Each test gets a fresh fixture and so an empty session. The step is fixed at 2, and leaving out
// the artifact stands for a live result that was not stored.
struct EnvelopeBuilder : ::testing::Test {
  runtime::SessionState session;

  ToolResultEnvelopeV2 build(const llm::ToolUseRequest& request, const Json& result,
                             const std::optional<PersistedToolResultArtifact>& artifact = std::nullopt,
                             std::string_view request_id = "req_7f3a") {
    return build_tool_result_envelope(session, request_id, 2, request, result, artifact);
  }
};

// A stored artifact held in memory, with only what the builder reads (its
// wire result is the result the builder is given).
PersistedToolResultArtifact stored(std::optional<Json> primary_payload = std::nullopt) {
  // Without a payload argument the pointer stays null, which is how a payload that was never
  // stored looks to the builder. The manifest starts with an exact quality, and tests overwrite
  // the fields they are about.
  PersistedToolResultArtifact artifact;
  artifact.artifact_ref = "tr_req_7f3a_2_call_1";
  if (primary_payload) artifact.primary_payload = std::make_shared<const Json>(std::move(*primary_payload));
  artifact.manifest.preferred_read_quality = ToolResultSourceQuality::exact_structured;
  return artifact;
}

// The limit is inclusive: exactly that many characters are carried whole, and one more turns the
// payload into an excerpt. Payload and excerpt are never both set in these two results.
TEST_F(EnvelopeBuilder, InlinesTheRawValueUpToTheLimitCountingCharacters) {
  const std::size_t limit = tool_result_raw_context_max_chars();
  // Other tests here compare with the constant while the builder's limit comes from the function,
  // so the two must agree before those sizes mean anything.
  ASSERT_EQ(limit, default_tool_result_raw_context_max_chars);

  // The letter takes two bytes in UTF-8, so this text is twice the limit in bytes. Counting bytes
  // would cut it and fail the test.
  auto fits = build(call("exec"), Json(repeat("\u00e9", limit)));
  ASSERT_TRUE(fits.raw_payload.has_value());
  EXPECT_EQ(*fits.raw_payload, Json(repeat("\u00e9", limit)));
  EXPECT_FALSE(fits.raw_excerpt.has_value());
  EXPECT_FALSE(fits.raw_truncated);
  EXPECT_EQ(fits.raw_size_chars, limit);

  auto over = build(call("exec"), Json(repeat("\u00e9", limit + 1)));
  EXPECT_FALSE(over.raw_payload.has_value());
  ASSERT_TRUE(over.raw_excerpt.has_value());
  // The excerpt holds whole characters up to the limit, while the size below still reports the
  // full text, one character more.
  EXPECT_EQ(*over.raw_excerpt, repeat("\u00e9", limit));
  EXPECT_TRUE(over.raw_truncated);
  EXPECT_EQ(over.raw_size_chars, limit + 1);
}

// With nothing stored the envelope can offer the opening part alone: there is no read plan,
// coverage is summary, and fields the model has not seen remain possible.
TEST_F(EnvelopeBuilder, LongTextResultWithoutArtifactIsAnExcerptReadByCharacters) {
  // The prefix has 6 characters, so 6 + 39994 gives the 40000 checked below.
  const std::string text = "start " + repeat("x", 39994);
  auto envelope = build(call("exec"), Json(text));
  ASSERT_TRUE(envelope.raw_excerpt.has_value());
  EXPECT_TRUE(envelope.raw_excerpt->starts_with("start x"));
  // The text is plain ASCII, so its size in bytes equals the number of characters.
  EXPECT_EQ(envelope.raw_excerpt->size(), default_tool_result_raw_context_max_chars);
  EXPECT_TRUE(envelope.raw_truncated);
  EXPECT_EQ(envelope.raw_size_chars, 40000U);
  EXPECT_EQ(envelope.raw_source, ToolResultRawSource::wire_result);
  EXPECT_EQ(envelope.raw_shape, ToolResultRawShape::text_blob);
  EXPECT_EQ(envelope.raw_source_quality, ToolResultSourceQuality::exact_text);
  EXPECT_FALSE(envelope.json_pointer_supported);
  EXPECT_EQ(envelope.preferred_read_mode, ToolResultReadMode::char_excerpt);
  EXPECT_EQ(envelope.coverage, "summary");
  EXPECT_TRUE(envelope.unknown_fields_possible);
  EXPECT_EQ(envelope.derived_confidence, "medium");
  EXPECT_TRUE(envelope.raw_available);
  // The reference is worked out from the request id, the step and the call id, so it is present
  // even though no artifact was passed in.
  EXPECT_EQ(envelope.artifact_ref, artifact_ref_for("req_7f3a", 2, "call_1"));
  EXPECT_FALSE(envelope.exact_read_plan.has_value());
}

// A recognised result gets a prompt view. Once the result is also stored, the view replaces the
// raw value, and raw_available tells that the value can still be read. Leaving it out on purpose
// is not a cut, so raw_truncated stays false.
TEST_F(EnvelopeBuilder, StoredResultWithPromptViewCarriesNoRawValueButCountsItsJsonText) {
  auto envelope = build(call("patent_search"), patent_search_result, stored());
  ASSERT_TRUE(envelope.prompt_view.has_value());
  EXPECT_FALSE(envelope.raw_payload.has_value());
  EXPECT_FALSE(envelope.raw_excerpt.has_value());
  EXPECT_TRUE(envelope.raw_available);
  EXPECT_FALSE(envelope.raw_truncated);
  // The size is that of the compact JSON text, reported although no such text is carried. This
  // fixture is ASCII, so bytes and characters agree.
  EXPECT_EQ(envelope.raw_size_chars, infra::json_dump(patent_search_result).size());

  // Without the stored copy the same result is carried inline beside its view.
  auto live = build(call("patent_search"), patent_search_result);
  ASSERT_TRUE(live.prompt_view.has_value());
  EXPECT_EQ(live.raw_payload, patent_search_result);
}

// Decides between the primary payload and the wire result. The payload has to be there in fact,
// whatever the manifest says, and its quality or kind must be better than a preview.
TEST_F(EnvelopeBuilder, ChoosesTheStoredSourceByTheManifest) {
  struct Case {
    const char* name;
    ToolResultRawSource preferred_source;
    ToolResultSourceQuality preferred_quality;
    McpPrimaryPayloadKind kind;
    // This is the manifest's flag and is set apart from the payload itself, so the cases can make
    // the two disagree.
    bool payload_present;
    std::optional<Json> payload;
    ToolResultRawSource source;
    McpPrimaryPayloadKind shown_kind;
  };
  using Src = ToolResultRawSource;
  using Q = ToolResultSourceQuality;
  using K = McpPrimaryPayloadKind;
  const Json rows = j(R"({"rows": [1, 2]})");
  // A payload preferred with an exact quality is used even if the flag says it is absent, but a
  // set flag without a stored value falls back to the wire result. A structured payload that is
  // present wins although the manifest prefers the wire. A preview loses, whether its low quality
  // is stated or follows from its kind. When the kind is none it is read off the value: a string
  // or an object with text_preview is text, and the rows object is structured.
  const std::vector<Case> cases = {
      {"firm preference", Src::primary_payload, Q::exact_structured, K::structured, false, rows, Src::primary_payload,
       K::structured},
      {"preferred but never stored", Src::primary_payload, Q::exact_structured, K::structured, true, std::nullopt,
       Src::wire_result, K::none},
      {"present payload without preference", Src::wire_result, Q::unknown, K::structured, true, rows,
       Src::primary_payload, K::structured},
      {"preview payload is not firm", Src::primary_payload, Q::derived_summary, K::text_preview, true, Json("t"),
       Src::wire_result, K::none},
      {"unknown quality takes the kind's", Src::primary_payload, Q::unknown, K::text_preview, true, Json("t"),
       Src::wire_result, K::none},
      {"kind none of a text payload", Src::primary_payload, Q::exact_text, K::none, false, Json("plain"),
       Src::primary_payload, K::text},
      {"kind none of a preview object", Src::primary_payload, Q::exact_text, K::none, false,
       j(R"({"text_preview": "p"})"), Src::primary_payload, K::text},
      {"kind none of structured data", Src::primary_payload, Q::exact_text, K::none, false, rows,
       Src::primary_payload, K::structured},
  };
  // The wire result holds nothing but text content, so it has no structured part that could be
  // mistaken for a payload, and the kind is none where it is shown.
  const Json wire = j(R"({"content": [{"type": "text", "text": "wire"}]})");
  for (const auto& c : cases) {
    auto artifact = stored(c.payload);
    artifact.manifest.preferred_read_source = c.preferred_source;
    artifact.manifest.preferred_read_quality = c.preferred_quality;
    artifact.manifest.primary_payload_kind = c.kind;
    artifact.manifest.primary_payload_present = c.payload_present;
    auto envelope = build(call("mcp_srv__lookup"), wire, artifact);
    EXPECT_EQ(envelope.raw_source, c.source) << c.name;
    EXPECT_EQ(envelope.primary_payload_kind, c.shown_kind) << c.name;
    // The payload is read in one branch only, for cases that expect the primary source, and all of
    // those have one.
    EXPECT_EQ(envelope.raw_payload, c.source == Src::primary_payload ? *c.payload : wire) << c.name;
  }
}

// A live MCP result has no manifest to consult, so the payload is taken from the result itself:
// structuredContent is shown and the text beside it is not.
TEST_F(EnvelopeBuilder, LiveMcpResultShowsItsPrimaryPayload) {
  const Json result = j(R"({"content": [{"type": "text", "text": "ignored"}], "structuredContent": {"rows": [1]}})");
  auto envelope = build(call("mcp_srv__lookup"), result);
  EXPECT_EQ(envelope.raw_source, ToolResultRawSource::primary_payload);
  EXPECT_EQ(envelope.primary_payload_kind, McpPrimaryPayloadKind::structured);
  EXPECT_EQ(envelope.raw_payload, j(R"({"rows": [1]})"));
  EXPECT_TRUE(envelope.available_capabilities.empty());
  // Showing the primary payload leaves out the rest of the wire result, and the envelope says that
  // there may be fields the model has not seen.
  EXPECT_TRUE(envelope.unknown_fields_possible);
}

// A skills script run is shortened before it is placed in the envelope: the log goes, the standard
// output stays.
TEST_F(EnvelopeBuilder, SkillScriptRunCarriesItsCompactedRun) {
  const Json run = j(R"({"action": "run_script", "stdout": "done", "log": "long build log", "exit_code": 0})");
  auto envelope = build(call("skills"), run);
  ASSERT_TRUE(envelope.raw_payload.has_value());
  EXPECT_FALSE(envelope.raw_payload->contains("log"));
  EXPECT_EQ(envelope.raw_payload->value("stdout", ""), "done");
  // The size is taken after shortening, so it describes the value the model gets and not the
  // original run.
  EXPECT_EQ(envelope.raw_size_chars, infra::json_dump(*envelope.raw_payload).size());
  // The same value under another tool name is carried whole, so it is the tool together with the
  // result that causes the shortening.
  EXPECT_EQ(build(call("exec"), run).raw_payload, run);
}

// The error text and the status are worked out together from whatever the result offers, and a
// result may fail without giving any text.
TEST_F(EnvelopeBuilder, ErrorTextAndStatus) {
  struct Case {
    const char* result;
    std::optional<std::string> error;
    const char* status;
  };
  const std::string long_code = repeat("c", 300);
  // A null or blank error is no error, and text is trimmed. Any other value is turned into text,
  // so even false makes the call an error. A message or reason is taken as the error when the
  // result reports failure, which is why "done" beside a true success is ignored. isError alone
  // sets the status and leaves the error empty. A status such as partial is passed on.
  const std::vector<Case> cases = {
      {R"({"ok": true})", std::nullopt, "ok"},
      {R"({"error": null})", std::nullopt, "ok"},
      {R"({"error": " \n\t "})", std::nullopt, "ok"},
      {R"({"error": "  disk full  "})", "disk full", "error"},
      {R"({"error": 404})", "404", "error"},
      {R"({"error": false})", "false", "error"},
      {R"({"status": "partial"})", std::nullopt, "partial"},
      // A failure the result reports without an "error" is told by its message.
      {R"({"success": false, "message": "quota used up"})", "quota used up", "error"},
      {R"({"status": "failed", "reason": "no such skill"})", "no such skill", "error"},
      {R"({"success": true, "message": "done"})", std::nullopt, "ok"},
      {R"({"isError": true, "content": [{"type": "text", "text": "denied"}]})", std::nullopt, "error"},
  };
  for (const auto& c : cases) {
    auto envelope = build(call("exec"), j(c.result));
    EXPECT_EQ(envelope.error, c.error) << c.result;
    EXPECT_EQ(envelope.status, c.status) << c.result;
  }

  const Json object_error{{"code", long_code}, {"detail", "x"}};
  auto cut = build(call("exec"), Json{{"error", object_error}});
  // An error object is shown as its JSON text, cut after 220 characters with three dots added, so
  // 223 in all.
  EXPECT_EQ(cut.error, infra::json_dump(object_error).substr(0, 220) + "...");
  // Trimming comes before the cut: otherwise the leading blank would use up one of the 220 places
  // and leave 219 letters.
  auto long_text = build(call("exec"), Json{{"error", " " + long_code + " "}});
  EXPECT_EQ(long_text.error, repeat("c", 220) + "...");
}

// Confidence drops when the value was cut, by an amount that depends on the tool. ask,
// tool_result_read and files stay high in any case, without regard to the case of the name; exec
// falls to medium and an MCP tool to low. An uncut value is high for both of these.
TEST_F(EnvelopeBuilder, DerivedConfidence) {
  struct Case {
    const char* tool;
    bool truncated;
    const char* confidence;
  };
  const std::vector<Case> cases = {
      {"ASK", true, "high"},         {"Tool_Result_READ", true, "high"}, {"files", true, "high"},
      {"exec", false, "high"},       {"exec", true, "medium"},           {"mcp_srv__lookup", true, "low"},
      {"mcp_srv__lookup", false, "high"},
  };
  const std::size_t limit = tool_result_raw_context_max_chars();
  for (const auto& c : cases) {
    // One character over the limit is enough to cut the value, and ten characters are far below
    // it.
    auto envelope = build(call(c.tool), Json(repeat("z", c.truncated ? limit + 1 : 10)));
    // Confirms that the row produced the situation it describes before the confidence is judged.
    ASSERT_EQ(envelope.raw_truncated, c.truncated) << c.tool;
    EXPECT_EQ(envelope.derived_confidence, c.confidence) << c.tool << " " << c.truncated;
  }
}

// A plan tells the model how to read the stored value again, so it needs an artifact. What it
// contains follows from the shape of the value and from whether the value was cut.
TEST_F(EnvelopeBuilder, ReadPlanOnlyWithAStoredArtifact) {
  const Json fetched = j(R"({"results": [{"url": "https://a.example/", "markdown": "# Page\n\nBody"}]})");
  auto live = build(call("web_fetch"), fetched);
  EXPECT_FALSE(live.exact_read_plan.has_value());

  auto kept = build(call("web_fetch"), fetched, stored());
  ASSERT_TRUE(kept.exact_read_plan.has_value());
  EXPECT_EQ(kept.exact_read_plan->artifact_ref, "tr_req_7f3a_2_call_1");
  // For a fetched page the plan goes straight to the text of the first result instead of the whole
  // object.
  EXPECT_EQ(kept.exact_read_plan->json_pointer, "/results/0/markdown");

  // A pointer-readable value with no shape of its own needs no plan; a text one gets a character read.
  auto plain = build(call("exec"), j(R"({"stdout": "hi", "exit_code": 0})"), stored());
  EXPECT_FALSE(plain.exact_read_plan.has_value());
  auto text = build(call("exec"), Json("some output"), stored());
  ASSERT_TRUE(text.exact_read_plan.has_value());
  EXPECT_FALSE(text.exact_read_plan->json_pointer.has_value());
  // Text has no members for a pointer to select, so the plan sets a length in characters instead.
  EXPECT_EQ(text.exact_read_plan->char_limit, 16000U);

  // A value cut inline is read back whole, and the envelope says where to read it.
  const Json long_text(repeat("y", tool_result_raw_context_max_chars() + 1));
  auto cut = build(call("mcp_srv__lookup"), long_text, stored());
  // Both conditions must hold before the plan is opened below, as reading an empty optional is
  // undefined.
  ASSERT_TRUE(cut.raw_truncated && cut.exact_read_plan.has_value());
  // No character limit means the whole value: a limited read could leave the model with a part
  // once more.
  EXPECT_FALSE(cut.exact_read_plan->char_limit.has_value());
  ASSERT_TRUE(cut.rehydration_hint.has_value());
  EXPECT_NE(cut.rehydration_hint->find("tool_result_read"), std::string::npos);
  // This value has a plan but was shown in full, so there is nothing missing that a hint would
  // need to point to.
  EXPECT_FALSE(text.rehydration_hint.has_value());
}

// The receipt is the short form of a result, so it has to keep what the model needs to correct its
// call: the reason, the hint and the issues.
TEST_F(EnvelopeBuilder, AStructuredErrorsDetailsAndTheResultsWarningsReachTheReceipt) {
  const Json refused = j(R"({"error": "MCP_INPUT_SCHEMA_VALIDATION_ERROR", "error_code": "MCP_INPUT_SCHEMA_VALIDATION_ERROR",
    "reason": "Input does not match at /b: is required", "hint": "Retry with matching arguments.",
    "issues": [{"path": "/b", "reason": "is required"}], "retryable": false, "raw_input": {"a": 1},
    "warnings": ["server slow"]})");
  auto receipt = build_tool_result_protocol_receipt_content(session, "req_7f3a", 2, call("mcp_srv__add"), refused,
                                                            std::nullopt);
  EXPECT_EQ(receipt["payload_tier"], "protocol_receipt");
  // The details are a selection: raw_input is left out, the error itself is not repeated, and the
  // warnings have a member of their own. A false retryable is kept, since false is a value and not
  // an absence.
  EXPECT_EQ(receipt["error_details"], j(R"({"error_code": "MCP_INPUT_SCHEMA_VALIDATION_ERROR",
    "reason": "Input does not match at /b: is required", "hint": "Retry with matching arguments.",
    "issues": [{"path": "/b", "reason": "is required"}], "retryable": false})"));
  EXPECT_EQ(receipt["warnings"], j(R"(["server slow"])"));

  // No error, no details; blank warnings are none.
  auto quiet = build(call("mcp_srv__add"), j(R"({"hint": "unused", "warnings": []})"));
  // The hint is present but there is no error for it to explain, so it does not become a detail.
  EXPECT_FALSE(quiet.error_details.has_value());
  EXPECT_FALSE(quiet.warnings.has_value());
}

// A followup_contract in the result's own summary changes the plan. The similar web fetch in the
// plan test gets the pointer /results/0/markdown; here the plan has no pointer and no limits, so
// the read returns the whole value, including parts the pointer would pass over.
TEST_F(EnvelopeBuilder, FollowupContractSummaryIsReadBackWhole) {
  Json fetched = j(R"({"results": [{"markdown": "# Page"}]})");
  fetched["result_summary"] = j(R"({"followup_contract": {"next": "read"}})");
  auto envelope = build(call("web_fetch"), fetched, stored());
  ASSERT_TRUE(envelope.result_summary.has_value());
  ASSERT_TRUE(envelope.exact_read_plan.has_value());
  EXPECT_FALSE(envelope.exact_read_plan->json_pointer.has_value());
  EXPECT_FALSE(envelope.exact_read_plan->char_limit.has_value());
  EXPECT_FALSE(envelope.exact_read_plan->array_limit.has_value());
}

// A tool can send a summary of its own with outdated references. Where the envelope has the same
// member, its value replaces the summary's, so the model does not see two answers.
TEST_F(EnvelopeBuilder, SummaryMembersAreReplacedByTheEnvelopesValues) {
  Json result = patent_search_result;
  result["result_summary"] = j(R"({"result_category": "unknown", "display_ref": "@tool:old/a.csv",
                                    "recovery_entry_ref": "@tool:old/a.csv", "note": "kept"})");
  auto artifact = stored();
  // The manifest sets the display reference alone, and the recovery reference takes the same
  // value.
  artifact.manifest.display_ref = "@session/rows.jsonl";
  auto envelope = build(call("patent_search"), result, artifact);
  EXPECT_EQ(envelope.display_ref, "@session/rows.jsonl");
  EXPECT_EQ(envelope.recovery_entry_ref, "@session/rows.jsonl");
  ASSERT_TRUE(envelope.result_summary.has_value());
  const Json& summary = *envelope.result_summary;
  EXPECT_EQ(summary.value("result_category", ""), infra::enum_name(envelope.result_category));
  // The sent summary already says unknown, so without this check the comparison above would also
  // pass if nothing had been replaced.
  EXPECT_NE(envelope.result_category, ToolResultCategory::unknown);
  EXPECT_EQ(summary.value("display_ref", ""), "@session/rows.jsonl");
  EXPECT_EQ(summary.value("recovery_entry_ref", ""), "@session/rows.jsonl");
  // Members that the envelope has no value for are left as the tool wrote them.
  EXPECT_EQ(summary.value("note", ""), "kept");
}

// Handles are collected from plain texts and from the handle member of objects, both trimmed. A
// number, a blank text and an object without a usable handle are passed over, so two of six
// entries remain. The path beside a handle is not treated as an output path.
TEST_F(EnvelopeBuilder, PathHandlesOfALiveResult) {
  const Json result = j(R"({"path_handles": [" @tool:call_1/rows.csv ", {"handle": "@tool:call_1/b.json", "path": " /tmp/b.json "},
                                            {"handle": 5}, "  ", 7, {"path": "/tmp/c"}]})");
  auto envelope = build(call("exec"), result);
  EXPECT_EQ(envelope.path_handles, (std::vector<std::string>{"@tool:call_1/rows.csv", "@tool:call_1/b.json"}));
  EXPECT_TRUE(envelope.output_paths.empty());

  auto artifact = stored();
  artifact.manifest.path_handles = {"@tool:kept"};
  artifact.manifest.output_paths = {"/downloads/kept.pdf"};
  auto kept = build(call("exec"), result, artifact);
  // With an artifact the manifest's lists are used as they are. The handles in the result are not
  // merged in.
  EXPECT_EQ(kept.path_handles, artifact.manifest.path_handles);
  EXPECT_EQ(kept.output_paths, artifact.manifest.output_paths);
}

// Covers the two ways to write an envelope: a JSON value with sorted keys, and an ordered form
// that puts the mode and schema version first.
TEST_F(EnvelopeBuilder, JsonValueLeavesOutEmptyMembersAndListsKeysInOrder) {
  // The empty request id is deliberate: it makes request_id one of the members that must be
  // missing below.
  auto envelope = build(call("exec"), j(R"({"stdout": "hi", "exit_code": 0})"), std::nullopt, "");
  ASSERT_TRUE(envelope.available_capabilities.empty());
  auto value = tool_result_envelope_to_json_value(envelope);
  ASSERT_TRUE(value.has_value());
  for (const char* key : {"request_id", "available_capabilities", "path_handles", "output_paths", "artifacts",
                          "display_ref", "exact_read_plan", "preferred_read_request", "rehydration_hint",
                          "preferred_followup_path_ref", "raw_excerpt", "error"})
    EXPECT_FALSE(value->contains(key)) << key;
  // The sorted order puts artifact_ref first and unknown_fields_possible last. A new member that
  // sorts outside these two would break the checks.
  const std::string text = infra::json_dump(*value);
  EXPECT_TRUE(text.starts_with(R"({"artifact_ref":)")) << text;
  EXPECT_TRUE(text.ends_with(R"("unknown_fields_possible":false})")) << text;

  auto read = read_tool_result_envelope(*value);
  ASSERT_TRUE(read.has_value()) << read.error();
  // Members left out of the JSON come back as empty values, so writing the envelope again gives
  // the same JSON. Leaving them out therefore loses nothing.
  EXPECT_EQ(tool_result_envelope_to_json_value(*read), value);

  const std::string ordered = infra::json_dump(write_tool_result_envelope(envelope));
  // The ordered text starts with the mode and the schema version, so a change of version has to be
  // made here too.
  EXPECT_TRUE(ordered.starts_with(R"({"mode":"tool_result_v2","schema_version":6,"artifact_ref":)")) << ordered;
}

// Takes the stored route in full: the artifact is really written and its own manifest is used, not
// one filled in by hand as in the tests above. It needs no fixture because it prepares its own
// session.
TEST(EnvelopeGolden, StoredPatentSearch) {
  runtime::SessionState session;
  // Storing an artifact needs a session folder to write to, which the other tests leave unset.
  session.session_dir = test::make_temp_dir("ostrel-envelope-");
  ToolResultArtifactInput input;
  // The request id, step and call id must be the same as those given to the builder below, since
  // the artifact reference is made from these three.
  input.request_id = "req_7f3a";
  input.step = 2;
  input.tool_call_id = "call_1";
  input.tool_name = "patent_search";
  input.tool_provider = "builtin";
  Json result = patent_search_result;
  result["path_handles"] = j(R"([{"handle": "@tool:call_1/results.jsonl", "kind": "tool_output"}])");
  // The input holds a pointer, so result has to stay alive and unchanged while the artifact is
  // being stored.
  input.result = &result;
  input.path_handles = {"@tool:call_1/results.jsonl"};
  auto artifact = persist_tool_result_artifact(session, input);
  ASSERT_TRUE(artifact.has_value()) << artifact.error();

  const auto request = call("patent_search", j(R"({"query": "solid electrolyte interphase", "limit": 2})"));
  auto envelope = build_tool_result_envelope(session, "req_7f3a", 2, request, result, *artifact);
  // The folder is removed before the checks that follow, because a failed ASSERT ends the test at
  // once and would leave it behind.
  fs::remove_all(session.session_dir);

  auto value = tool_result_envelope_to_json_value(envelope);
  ASSERT_TRUE(value.has_value());
  const auto golden = test::source_dir() / "tests/tools/tool_context/golden/tool_result_envelope.json";
  // Compared as text with a two-space indent, so any change to a member, its value or the layout
  // shows up against the golden file.
  EXPECT_EQ(infra::json_dump(*value, 2), test::read_text(golden));
}

}  // namespace
}  // namespace ostrel::tools
