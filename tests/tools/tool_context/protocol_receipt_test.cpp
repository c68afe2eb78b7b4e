// The compact receipt: the summary regrouped into header, follow-up contract
// and preview digest, the copied fields and their omission, the JSON value
// against its compact text, and the object given when it cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "infra/text/json.hpp"
#include "support/text_files.hpp"
#include "tools/tool_context/protocol_receipt.hpp"
#include "tools/tool_results/artifact_folder.hpp"
#include "support/json_literal.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

using ::ostrel::test::j;

// Builds the smallest envelope the tests share. Status "ok" and coverage "full" are the two values
// that show up in the expected header; display ref, counts, read plan and error are left unset, so
// a test that wants them must assign them afterwards. Passing std::nullopt gives an envelope
// without a summary, which is not the same input as an empty object.
ToolResultEnvelopeV2 envelope_with_summary(std::optional<Json> summary) {
  ToolResultEnvelopeV2 envelope;
  envelope.mode = "tool_result_v2";
  envelope.schema_version = 6;
  envelope.request_id = "req_1";
  envelope.artifact_ref = "tool-results/req_1/s1/c1";
  envelope.tool_name = "exec";
  envelope.tool_call_id = "c1";
  envelope.status = "ok";
  envelope.coverage = "full";
  envelope.derived_confidence = "high";
  envelope.result_summary = std::move(summary);
  return envelope;
}

// Pins how a summary is sorted by key. Contract keys such as process_id, stdin_open and follow_up
// move into followup_contract, preview keys such as command_preview and rows_sample move into
// preview_digest, and the rest, such as command or count, stay at the top level. A group with no
// keys is left out instead of being written as an empty object.
TEST(ProtocolReceipt, RegroupsTheSummary) {
  struct Case {
    const char* name;
    std::optional<Json> summary;
    // std::nullopt here means the receipt must have no summary at all; a JSON null would not
    // compare equal to it.
    std::optional<Json> regrouped;
  };
  // Just two members, because the shared envelope sets nothing else that the header repeats.
  // Artifact ref, tool name and call id are set there too, yet do not belong in the header.
  const Json header = j(R"({"status":"ok","coverage":"full"})");
  // With 300 characters this is over the limit for compacted text. The expected result keeps 217
  // and adds three dots, so the cut text is 220 characters long including the dots.
  const Json long_text = std::string(300, 'x');
  // Values that are not objects get no header, since there are no members to group: they are only
  // trimmed or cut. For objects, any one of the three group keys marks the summary as already
  // regrouped. It is then returned untouched, even if loose keys such as has_more, snippet or
  // process_id still sit beside the group, and the old header with status "old" is not refreshed
  // from the envelope.
  const std::vector<Case> cases = {
      {"absent", std::nullopt, std::nullopt},
      {"empty object", Json::object(), Json{{"receipt_header", header}}},
      {"text is compacted, not regrouped", Json("  done  "), Json("done")},
      {"long text is cut", long_text, Json(std::string(217, 'x') + "...")},
      {"list is compacted", j(R"([" a ", {"process_id":"p"}])"), j(R"(["a", {"process_id":"p"}])")},
      {"already regrouped: preview digest", j(R"({"preview_digest":{"snippet":"  s  "},"has_more":true})"),
       j(R"({"preview_digest":{"snippet":"  s  "},"has_more":true})")},
      {"already regrouped: header", j(R"({"receipt_header":{"status":"old"},"snippet":"  s  "})"),
       j(R"({"receipt_header":{"status":"old"},"snippet":"  s  "})")},
      {"already regrouped: contract", j(R"({"followup_contract":{},"process_id":"p"})"),
       j(R"({"followup_contract":{},"process_id":"p"})")},
      {"exec-like summary",
       j(R"({"command":"ls -la","exit_code":0,"process_id":"p7","stdin_open":true,"command_preview":"  ls -la  "})"),
       Json{{"command", "ls -la"},
            {"exit_code", 0},
            {"followup_contract", j(R"({"process_id":"p7","stdin_open":true})")},
            {"preview_digest", j(R"({"command_preview":"ls -la"})")},
            {"receipt_header", header}}},
      // Contract values are copied as they are; only preview values are compacted.
      {"no preview key", j(R"({"follow_up":"  keep  ","note":"  keep  "})"),
       Json{{"followup_contract", j(R"({"follow_up":"  keep  "})")}, {"note", "  keep  "}, {"receipt_header", header}}},
      {"no contract key", j(R"({"rows_sample":[" a "],"count":2})"),
       Json{{"count", 2}, {"preview_digest", j(R"({"rows_sample":["a"]})")}, {"receipt_header", header}}},
  };
  for (const auto& c : cases) {
    const auto receipt = protocol_receipt_from_envelope(envelope_with_summary(c.summary));
    EXPECT_EQ(receipt.result_summary, c.regrouped) << c.name;
  }
}

// A stored receipt may pass through the same step again, so regrouping has to be stable. The first
// pass trims "  out  " and adds receipt_header; the second finds that header and leaves the
// summary as it is, where a fresh regrouping would nest or lose the groups.
TEST(ProtocolReceipt, RegroupingAReceiptSummaryAgainChangesNothing) {
  const auto first = protocol_receipt_from_envelope(
      envelope_with_summary(j(R"({"command":"make","process_id":"p1","stream_preview":"  out  "})")));
  const auto second = protocol_receipt_from_envelope(envelope_with_summary(first.result_summary));
  EXPECT_EQ(second.result_summary, first.result_summary);
}

// Fills the optional envelope fields to see which of them reach the header. The zero in
// returned_count matters: a count of 0 is a known value and must be written, while an unset count
// is omitted.
TEST(ProtocolReceipt, HeaderRepeatsTheEnvelopeEssentials) {
  auto envelope = envelope_with_summary(j(R"({"action":"write"})"));
  envelope.status = "partial";
  envelope.coverage = "summary";
  envelope.display_ref = "report.md";
  envelope.recovery_entry_ref = "entry.json";
  envelope.preferred_followup_path_ref = "ph_1";
  envelope.returned_count = 0;
  envelope.total_count = 12;
  // The source is not set here, but the expected JSON has "wire_result", so that value comes from
  // the request type's own default.
  envelope.exact_read_plan = ToolResultPreferredReadRequest{
      .artifact_ref = envelope.artifact_ref, .json_pointer = "/rows", .array_limit = 20};

  const auto receipt = protocol_receipt_from_envelope(envelope);
  // The whole header is compared, so an extra member fails the test as well as a lost one. In
  // particular preferred_followup_path_ref must not appear here; it is carried by the receipt
  // itself, as the next check shows.
  EXPECT_EQ(receipt.result_summary->at("receipt_header"), j(R"({
    "status": "partial", "coverage": "summary", "display_ref": "report.md", "recovery_entry_ref": "entry.json",
    "returned_count": 0, "total_count": 12,
    "exact_read_plan": {"artifact_ref": "tool-results/req_1/s1/c1", "source": "wire_result",
                        "json_pointer": "/rows", "array_limit": 20}})"));
  EXPECT_EQ(receipt.preferred_followup_path_ref, "ph_1");
  EXPECT_EQ(receipt.exact_read_plan, envelope.exact_read_plan);
}

// The receipt has two written forms, a JSON value and the output of
// write_tool_result_protocol_receipt, and they must agree. The "é" puts a non-ASCII character
// through both, where differing escapes would change the length.
TEST(ProtocolReceipt, JsonValueAgreesWithItsCompactTextAndReadsBack) {
  auto envelope = envelope_with_summary(j(R"({"process_id":"p1","snippet":"é"})"));
  envelope.raw_source_quality = ToolResultSourceQuality::exact_text;
  envelope.primary_payload_kind = McpPrimaryPayloadKind::text_preview;
  envelope.available_capabilities = {"json_pointer"};
  envelope.error = "boom";
  const auto receipt = protocol_receipt_from_envelope(envelope);

  const auto value = tool_result_protocol_receipt_to_json_value(receipt);
  // Asserted, not just expected, because the lines below dereference the value.
  ASSERT_TRUE(value);
  EXPECT_EQ((*value)["payload_tier"], "protocol_receipt");
  EXPECT_EQ((*value)["primary_payload_kind"], "text_preview");
  // Lengths are compared rather than texts, so the two forms may order their members differently.
  // A member or value present in one form alone would normally change the length.
  EXPECT_EQ(infra::json_dump(*value).size(), infra::json_dump(write_tool_result_protocol_receipt(receipt)).size());
  const auto read = read_tool_result_protocol_receipt(*value);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->result_summary, receipt.result_summary);
  EXPECT_EQ(read->error, "boom");
  EXPECT_FALSE(value->contains("prompt_view"));

  // An empty string and an empty list are dropped from the value instead of being written as ""
  // and []. The payload tier stays, so a reader can still tell what kind of object it has.
  envelope.request_id.clear();
  envelope.available_capabilities.clear();
  const auto bare = tool_result_protocol_receipt_to_json_value(protocol_receipt_from_envelope(envelope));
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->contains("request_id"));
  EXPECT_FALSE(bare->contains("available_capabilities"));
  EXPECT_EQ((*bare)["payload_tier"], "protocol_receipt");
}

// A value nested deeper than the reader accepts would be written but could never be read back, so
// the conversion must give no value instead.
TEST(ProtocolReceipt, ASummaryTooDeepToReadBackGivesNoValue) {
  Json deep = Json::array();
  // Each pass wraps the array once more. Starting from one empty array, the result is
  // max_json_depth + 9 levels deep, clearly past the limit even before the two objects around it
  // are counted.
  for (int i = 0; i < infra::max_json_depth + 8; ++i) deep = Json::array({std::move(deep)});
  auto receipt = protocol_receipt_from_envelope(envelope_with_summary(std::nullopt));
  // The deep value is put straight into the finished receipt, so the regrouping and compacting
  // step cannot shorten or reject it first and the conversion alone is tested.
  receipt.result_summary = Json{{"receipt_header", std::move(deep)}};
  EXPECT_FALSE(tool_result_protocol_receipt_to_json_value(receipt));
}

// The fallback is built from the request id, step number, call and result, without needing a
// receipt. Its artifact_ref must be the one artifact_ref_for gives for the same three parts, or a
// reader following it would look in the wrong folder.
TEST(ProtocolReceipt, FallbackNamesTheFailureAndHowToReadTheResult) {
  const llm::ToolUseRequest call{"c9", "files", j(R"({"action":"write"})")};
  const Json fallback = tool_result_protocol_receipt_fallback("req_2", 3, call, j(R"({"a":"é"})"));
  // The full object is compared. Unlike a normal receipt it does write the empty
  // available_capabilities list. The size is worked out from the compact text of the result: two
  // braces, a colon and two quoted one-letter strings make 2 + 1 + 3 + 3 = 9, where UTF-8 would
  // take 10 bytes.
  EXPECT_EQ(fallback, (Json{
                          {"artifact_ref", artifact_ref_for("req_2", 3, "c9")},
                          {"available_capabilities", Json::array()},
                          {"coverage", "summary"},
                          {"derived_confidence", "low"},
                          {"error", "tool_result_receipt_serialize_failed"},
                          {"json_pointer_supported", true},
                          {"mode", "tool_result_v2"},
                          {"payload_tier", "protocol_receipt"},
                          {"preferred_read_mode", "json_pointer"},
                          {"preferred_read_quality", "exact_structured"},
                          {"preferred_read_source", "wire_result"},
                          {"primary_payload_kind", "none"},
                          {"raw_available", true},
                          {"raw_shape", "structured_json"},
                          {"raw_size_chars", 9},  // {"a":"é"} in characters, not bytes
                          {"raw_source", "wire_result"},
                          {"raw_source_quality", "exact_structured"},
                          {"raw_truncated", true},
                          {"request_id", "req_2"},
                          {"schema_version", 6},
                          {"status", "error"},
                          {"tool_call_id", "c9"},
                          {"tool_name", "files"},
                          {"unknown_fields_possible", true},
                      }));
}

}  // namespace
}  // namespace ostrel::tools
