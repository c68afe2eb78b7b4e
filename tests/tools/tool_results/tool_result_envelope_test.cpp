// Reading tool-result envelopes and protocol receipts back from the parsed
// content of a tool-result block: the thirteen required fields, defaults
// only for absent keys, key order among bad values, nested records and the
// array form.
#include <gtest/gtest.h>

#include <string>

#include "infra/text/json.hpp"
#include "tools/tool_results/tool_result_envelope.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// A minimal valid object: the thirteen fields an envelope cannot do without, and nothing else.
// Tests build on it, so a field added here would stop showing up as a default in the first test
// and would change what the table cases prove.
Json required_fields() {
  return Json::parse(R"({"mode":"tool_result_v2","schema_version":2,"artifact_ref":"tr_r1_0_c1","tool_name":"files",
    "tool_call_id":"c1","status":"ok","coverage":"full","raw_source":"wire_result","raw_available":true,
    "raw_truncated":false,"raw_size_chars":10,"derived_confidence":"high","unknown_fields_possible":false})");
}

// Applies a patch to a copy of the base object, which the by-value parameter provides, so the
// caller's object stays as it was. A null in the patch is stored as null, because null and absent
// lead to different errors; removal therefore needs a marker string of its own.
Json with(Json value, const Json& changes) {
  for (const auto& [key, change] : changes.items()) {
    if (change == "<absent>") {
      // Erasing a key that is not there does nothing, so a case may mark an optional field absent
      // although the base never held it.
      value.erase(key);
    } else {
      value[key] = change;
    }
  }
  return value;
}

// Turns a read into one comparable string: the reader's error, or the empty string on success. The
// table below relies on this, with "" as its expected text for content that reads.
std::string envelope_error(const Json& value) {
  auto read = read_tool_result_envelope(value);
  return read ? std::string() : read.error();
}

// The same mapping for the receipt reader, so both readers can be compared on the same content.
std::string receipt_error(const Json& value) {
  auto read = read_tool_result_protocol_receipt(value);
  return read ? std::string() : read.error();
}

// Pins the value that fields outside the required thirteen take when their keys are absent: empty
// text, an enumeration's fallback, an empty list or no value. The receipt is then read from the
// same object, which shows that payload_tier is optional there too.
TEST(ToolResultEnvelope, RequiredFieldsOnlyReadWithEveryDefault) {
  auto envelope = read_tool_result_envelope(required_fields());
  // A fatal check, since the lines below dereference the result and must not run on a failed read.
  ASSERT_TRUE(envelope) << envelope.error();
  EXPECT_EQ(envelope->request_id, "");
  EXPECT_EQ(envelope->result_category, ToolResultCategory::unknown);
  EXPECT_EQ(envelope->raw_source_quality, ToolResultSourceQuality::unknown);
  EXPECT_EQ(envelope->raw_shape, ToolResultRawShape::structured_json);
  EXPECT_EQ(envelope->primary_payload_kind, McpPrimaryPayloadKind::none);
  EXPECT_FALSE(envelope->json_pointer_supported);
  // The base object names wire_result as its raw_source, and the preferred source comes out as
  // wire_result as well.
  EXPECT_EQ(envelope->preferred_read_source, ToolResultRawSource::wire_result);
  EXPECT_EQ(envelope->preferred_read_quality, ToolResultSourceQuality::unknown);
  EXPECT_EQ(envelope->preferred_read_mode, ToolResultReadMode::json_pointer);
  EXPECT_TRUE(envelope->available_capabilities.empty() && envelope->path_handles.empty() &&
              envelope->output_paths.empty() && envelope->artifacts.empty());
  EXPECT_FALSE(envelope->result_summary || envelope->prompt_view || envelope->display_ref ||
               envelope->recovery_entry_ref || envelope->preferred_followup_path_ref || envelope->returned_count ||
               envelope->total_count || envelope->error || envelope->raw_payload || envelope->raw_excerpt ||
               envelope->derived || envelope->rehydration_hint || envelope->exact_read_plan ||
               envelope->preferred_read_request);
  EXPECT_EQ(envelope->raw_size_chars, 10u);

  // The receipt reader accepts the same thirteen fields although they do not mark the content as a
  // receipt.
  auto receipt = read_tool_result_protocol_receipt(required_fields());
  ASSERT_TRUE(receipt) << receipt.error();
  EXPECT_EQ(receipt->payload_tier, "");
  EXPECT_EQ(receipt->request_id, "");
  EXPECT_EQ(receipt->preferred_read_source, ToolResultRawSource::wire_result);
}

// Each row patches the required fields and gives the exact error text, so wording and precedence
// are both fixed. Values are checked first, in key order, and absent fields only afterwards. With
// mode absent and status 7, the error is about the integer 7, not about the missing mode.
TEST(ToolResultEnvelope, MalformedContents) {
  struct Case {
    const char* changes;  // members set on the required fields; "<absent>" removes one
    const char* error;    // "" when the envelope reads
  };
  // Rows with two faults show which one wins. In {"status":5,"coverage":true} the status comes
  // first in the text, yet the boolean is reported, because "coverage" sorts before "status". When
  // mode and coverage are both absent, mode is reported, since it is declared earlier.
  const Case cases[] = {
      // absent required fields are tried in declaration order, after every value
      {R"({"mode":"<absent>","coverage":"<absent>"})", "missing field `mode`"},
      {R"({"raw_source":"<absent>"})", "missing field `raw_source`"},
      {R"({"preferred_read_source":"<absent>"})", ""},
      {R"({"mode":"<absent>","status":7})", "invalid type: integer `7`, expected a string"},
      // null: none for optional fields, a wrong type for required and defaulted ones
      {R"({"error":null,"returned_count":null,"prompt_view":null,"exact_read_plan":null})", ""},
      {R"({"request_id":null})", "invalid type: null, expected a string"},
      {R"({"available_capabilities":null})", "invalid type: null, expected a sequence"},
      {R"({"json_pointer_supported":null})", "invalid type: null, expected a boolean"},
      {R"({"raw_shape":null})", "invalid type: null, expected enum ToolResultRawShape"},
      {R"({"mode":null})", "invalid type: null, expected a string"},
      // integers in range only
      {R"({"schema_version":4294967296})", "invalid value: 4294967296, expected an unsigned integer in range"},
      {R"({"schema_version":-1})", "invalid value: -1, expected an unsigned integer in range"},
      {R"({"schema_version":2.0})", "invalid type: floating point `2.0`, expected an integer"},
      {R"({"raw_size_chars":-1})", "invalid value: -1, expected an unsigned integer in range"},
      {R"({"raw_size_chars":0,"returned_count":18446744073709551615})", ""},
      // enumerations: the exact name, or an object holding only the name with null
      {R"({"raw_shape":"mixed","result_category":"workspace_artifact"})", ""},
      {R"({"raw_shape":{"mixed":null}})", ""},
      {R"({"raw_shape":"Mixed"})", "unknown variant `Mixed`, expected one of `structured_json`, `text_blob`, `mixed`"},
      {R"({"raw_shape":"json"})", "unknown variant `json`, expected one of `structured_json`, `text_blob`, `mixed`"},
      {R"({"raw_shape":{"mixed":null,"text_blob":null}})", "invalid length 2, expected map with a single key"},
      {R"({"primary_payload_kind":"preview"})",
       "unknown variant `preview`, expected one of `structured`, `text`, `text_preview`, `none`"},
      // the text fields take any text; unknown keys are skipped whatever they hold
      {R"({"mode":"anything","status":"","payload_tier":5,"extra":{"a":[null]}})", ""},
      // among bad values the first in key byte order fails the read
      {R"({"artifact_ref":5,"error":true})", "invalid type: integer `5`, expected a string"},
      {R"({"status":5,"coverage":true})", "invalid type: boolean `true`, expected a string"},
      // nested records fail the whole read with their own error
      {R"({"exact_read_plan":{"artifact_ref":"tr"}})", "missing field `source`"},
      {R"({"preferred_read_request":{"artifact_ref":"tr","source":"wire_result","char_limit":-5}})",
       "invalid value: -5, expected an unsigned integer in range"},
      {R"({"prompt_view":{"schema_version":1,"kind":"web_search","basis":"rows"}})", "missing field `completeness`"},
      {R"({"artifacts":[{"artifactKey":"a1","kind":"image"}]})", ""},
      {R"({"artifacts":[{"artifactKey":"a1","kind":"video"}]})", "unknown variant `video`, expected `image` or `file`"},
  };
  // The base is built anew for every row, so patches do not add up. The patch text is printed on
  // failure to identify the row.
  for (const auto& c : cases) {
    EXPECT_EQ(envelope_error(with(required_fields(), Json::parse(c.changes))), c.error) << c.changes;
  }
  // Content that is neither an object nor an array fails as a whole, and the message names the
  // record that was being read.
  EXPECT_EQ(envelope_error(Json("tool_result_v2")),
            R"(invalid type: string "tool_result_v2", expected struct ToolResultEnvelopeV2)");
  EXPECT_EQ(receipt_error(Json(nullptr)), "invalid type: null, expected struct ToolResultProtocolReceiptV2");
}

// The two readers share content but not fields. Here prompt_view is a number and artifacts a
// string, both wrong for an envelope, and the receipt still reads because it skips those keys. It
// does read payload_tier and exact_read_plan.
TEST(ToolResultEnvelope, ReceiptReadsItsOwnFieldsAndSkipsTheEnvelopes) {
  const Json receipt = with(required_fields(), Json::parse(R"({"payload_tier":"protocol_receipt","prompt_view":5,
      "raw_payload":{"x":1},"artifacts":"none","exact_read_plan":{"artifact_ref":"tr","source":"primary_payload"}})"));
  auto read = read_tool_result_protocol_receipt(receipt);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->payload_tier, "protocol_receipt");
  // The plan is optional, so its presence is asserted before its source is read through it.
  ASSERT_TRUE(read->exact_read_plan);
  EXPECT_EQ(read->exact_read_plan->source, ToolResultRawSource::primary_payload);
  // The receipt checks the type of payload_tier and refuses null, while the envelope table above
  // lets the same key hold 5 unnoticed.
  EXPECT_EQ(receipt_error(with(required_fields(), Json{{"payload_tier", nullptr}})),
            "invalid type: null, expected a string");
  // the same content as an envelope fails on what only the envelope reads
  EXPECT_EQ(envelope_error(receipt), "invalid type: string \"none\", expected a sequence");
}

// In the array form position replaces the key, so even a field that has a default must be filled
// in when it stands before the last required one. Only the tail after element 24 may be left off,
// and its fields then take their defaults.
TEST(ToolResultEnvelope, ArrayFormStopsAfterTheLastRequiredField) {
  // Positions count from zero: element 6 is the result category and element 13 the raw shape, the
  // two values checked below. The nulls at 8 and 9 stand for optional fields.
  const Json first24 = Json::parse(R"(["tool_result_v2",2,"r1","tr","files","c1","state_result","ok",null,null,"full",
      "wire_result","unknown","mixed","none",true,false,10,true,"wire_result","unknown","json_pointer","high",false])");
  auto read = read_tool_result_envelope(first24);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->result_category, ToolResultCategory::state_result);
  EXPECT_EQ(read->raw_shape, ToolResultRawShape::mixed);
  EXPECT_TRUE(read->available_capabilities.empty());
  EXPECT_FALSE(read->preferred_read_request);

  // One element short of the last required field fails. The message gives the full length of 42,
  // not the minimum of 24.
  Json first23 = first24;
  first23.erase(first23.size() - 1);
  EXPECT_EQ(envelope_error(first23), "invalid length 23, expected struct ToolResultEnvelopeV2 with 42 elements");
  Json longer = first24;
  // Adds 19 elements, indexes 24 to 42, for a length of 43, one more than the record has. Indexes
  // 24, 25, 26 and 30 get empty arrays because list fields refuse null; the others are optional
  // and accept it.
  for (int i = 24; i < 43; ++i) longer.push_back(i == 24 || i == 25 || i == 26 || i == 30 ? Json::array() : Json(nullptr));
  EXPECT_EQ(envelope_error(longer), "invalid length 43, expected fewer elements in array");
  // Dropping the surplus element leaves exactly 42, the longest form that reads.
  longer.erase(longer.size() - 1);
  EXPECT_EQ(envelope_error(longer), "");
}

// Writes a filled envelope to JSON, reads it back and compares. Fields with different shapes are
// set on purpose: enumerations, free JSON, counts, lists and nested records. Others stay at their
// defaults, so their written form must read back as well.
TEST(ToolResultEnvelope, WrittenRecordsReadBackTheSame) {
  ToolResultEnvelopeV2 envelope;
  envelope.mode = "tool_result_v2";
  envelope.schema_version = 2;
  envelope.request_id = "r1";
  envelope.artifact_ref = "tr_r1_0_c1";
  envelope.tool_name = "search";
  envelope.tool_call_id = "c1";
  envelope.result_category = ToolResultCategory::semantic_source;
  envelope.status = "ok";
  envelope.result_summary = Json{{"rows", 2}};
  // Designated initializers have to follow the order in which the members are declared, so a new
  // member goes in at its own place.
  envelope.prompt_view = ToolResultPromptViewV1{.schema_version = 1, .kind = "web_search", .basis = "rows",
                                                .completeness = "partial", .usage_hints = {"cite"},
                                                .rows = std::vector<Json>{Json{{"title", "a"}}}};
  envelope.coverage = "partial";
  envelope.raw_source = ToolResultRawSource::primary_payload;
  envelope.raw_available = true;
  envelope.raw_size_chars = 1234;
  envelope.derived_confidence = "medium";
  envelope.available_capabilities = {"json_pointer"};
  envelope.artifacts = {
      app::ToolResultAttachment{.artifact_key = "a1", .kind = app::ToolResultAttachmentKind::image}};
  envelope.returned_count = 2;
  envelope.total_count = 40;
  envelope.raw_payload = Json::parse(R"({"rows":[{"title":"a"},{"title":"b"}]})");
  envelope.raw_excerpt = "[{\"title\":\"a\"}";
  // The derived value here is a bare JSON string, which must come back as a string and not as an
  // object.
  envelope.derived = Json("two titles");
  envelope.exact_read_plan = ToolResultPreferredReadRequest{.artifact_ref = "tr_r1_0_c1", .json_pointer = "/rows"};
  const Json written(infra::write_json(envelope));
  auto back = read_tool_result_envelope(written);
  ASSERT_TRUE(back) << back.error();
  // Comparing the written texts covers whatever the writer emits, including fields with no check
  // of their own here.
  EXPECT_EQ(infra::json_dump(infra::write_json(*back)), infra::json_dump(infra::write_json(envelope)));
  // A member that the writer left out would be missing from both texts and go unnoticed above, so
  // the nested and free-form values are also compared in memory.
  EXPECT_EQ(back->prompt_view, envelope.prompt_view);
  EXPECT_EQ(back->exact_read_plan, envelope.exact_read_plan);
  EXPECT_EQ(back->raw_payload, envelope.raw_payload);
  EXPECT_EQ(back->derived, envelope.derived);
  EXPECT_EQ(back->result_summary, envelope.result_summary);
}

}  // namespace
}  // namespace ostrel::tools
