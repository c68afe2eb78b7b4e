// Reading a stored result's manifest.json: presence rules, value checks,
// repeated keys, the array form and the position of every error.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "infra/text/json.hpp"
#include "tools/tool_results/artifact_manifest.hpp"

namespace ostrel::tools {
namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// The fifteen required fields, as write_manifest gives them.
const Members kRequired = {
    {"schema_version", "1"},
    {"artifact_ref", R"("tr_r1_0_c1")"},
    {"request_id", R"("r1")"},
    {"step", "0"},
    {"tool_call_id", R"("c1")"},
    {"tool_name", R"("files")"},
    {"tool_provider", R"("builtin")"},
    {"status", R"("ok")"},
    {"is_error", "false"},
    {"created_at", R"("2026-01-02T03:04:05Z")"},
    {"wire_result_path", R"("wire_result.json")"},
    {"citation_units_path", R"("citation_units.json")"},
    {"metric_units_path", R"("metric_units.json")"},
    {"wire_result_bytes", "42"},
    {"primary_payload_present", "false"},
};

// The required members without `dropped` ones and those given in `last`,
// then `last`, on one line.
std::string manifest_text(const Members& last = {}, const std::vector<std::string>& dropped = {}) {
  // Values are raw JSON text, so a string has to bring its own quotes and a test can pass in a
  // broken value.
  std::string text = "{";
  auto add = [&](const std::pair<std::string, std::string>& member) {
    // A size above 1 means a member already follows the opening brace, so a comma is due.
    if (text.size() > 1) text += ",";
    text += "\"" + member.first + "\":" + member.second;
  };
  for (const auto& member : kRequired) {
    bool replaced = std::ranges::any_of(last, [&](const auto& m) { return m.first == member.first; });
    if (!replaced && std::ranges::find(dropped, member.first) == dropped.end()) add(member);
  }
  // Members under test come last, which lets a test work out an error's column from the length of
  // the text.
  for (const auto& member : last) add(member);
  return text + "}";
}

// An empty string means the manifest was read, so one comparison covers both outcomes.
std::string error_of(std::string_view text) {
  auto read = read_tool_result_manifest(text);
  return read ? std::string() : read.error();
}

// Columns count from 1, so the last character of a one-line text is at column text.size().
std::string at_column(std::size_t column) { return " at line 1 column " + std::to_string(column); }

// A field that may be missing takes a fixed default rather than one worked out from the others:
// the quality, for instance, stays unknown although the shape is structured_json.
TEST(ToolResultManifest, OnlyTheRequiredFieldsReadWithEveryDefault) {
  auto read = read_tool_result_manifest(manifest_text());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->artifact_ref, "tr_r1_0_c1");
  EXPECT_EQ(read->step, 0u);
  EXPECT_EQ(read->wire_result_bytes, 42u);
  EXPECT_EQ(read->raw_shape, ToolResultRawShape::structured_json);
  EXPECT_EQ(read->primary_payload_kind, McpPrimaryPayloadKind::none);
  EXPECT_FALSE(read->json_pointer_supported);
  EXPECT_EQ(read->preferred_read_source, ToolResultRawSource::wire_result);
  EXPECT_EQ(read->preferred_read_quality, ToolResultSourceQuality::unknown);
  EXPECT_EQ(read->preferred_read_mode, ToolResultReadMode::json_pointer);
  EXPECT_TRUE(read->path_handles.empty());
  EXPECT_TRUE(read->output_paths.empty());
  EXPECT_EQ(read->primary_payload_source_chars, 0u);
  // Optional texts have to stay unset, not become empty strings, so that a reader can tell "not
  // given" from "given as empty".
  for (const auto* text : {&read->mcp_server_name, &read->mcp_original_name, &read->mcp_role,
                           &read->schema_fingerprint, &read->primary_payload_path, &read->display_ref,
                           &read->recovery_entry_ref, &read->preferred_followup_path_ref,
                           &read->followup_bundle_manifest_ref, &read->followup_bundle_primary_ref,
                           &read->followup_bundle_summary_ref, &read->followup_bundle_primary_kind,
                           &read->followup_bundle_continuation_ref, &read->primary_payload_parse_failure}) {
    EXPECT_FALSE(*text);
  }
}

// Missing and null are different things. An optional text such as mcp_role takes null as unset,
// but a field that merely has a default may be left out and still refuses null. Numbers are not
// converted from strings or fractions, and step must fit 32 bits, so 4294967296, one past the
// largest such value, is refused. Enum names match case exactly.
TEST(ToolResultManifest, BadValuesFailAtTheValue) {
  struct Case {
    Members last;
    const char* error;  // "" when the manifest reads; else the message before the position
  };
  const Case cases[] = {
      {{{"mcp_role", "null"}, {"raw_shape", R"("mixed")"}, {"step", "0"}}, ""},
      {{{"json_pointer_supported", "null"}}, "invalid type: null, expected a boolean"},
      {{{"path_handles", "null"}}, "invalid type: null, expected a sequence"},
      {{{"raw_shape", "null"}}, "invalid type: null, expected enum ToolResultRawShape"},
      {{{"primary_payload_source_chars", "null"}}, "invalid type: null, expected an integer"},
      {{{"step", "-1"}}, "invalid value: -1, expected an unsigned integer in range"},
      {{{"step", "4294967296"}}, "invalid value: 4294967296, expected an unsigned integer in range"},
      {{{"step", "1.5"}}, "invalid type: floating point `1.5`, expected an integer"},
      {{{"schema_version", R"("1")"}}, R"(invalid type: string "1", expected an integer)"},
      {{{"raw_shape", R"("json")"}}, "unknown variant `json`, expected one of `structured_json`, `text_blob`, `mixed`"},
      {{{"raw_shape", R"("Mixed")"}}, "unknown variant `Mixed`, expected one of `structured_json`, `text_blob`, `mixed`"},
      {{{"preferred_read_mode", R"({"char_excerpt":null})"}}, ""},
      {{{"path_handles", R"(["h1",2])"}}, "invalid type: integer `2`, expected a string"},
      {{{"is_error", "0"}}, "invalid type: integer `0`, expected a boolean"},
      {{{"extra", R"({"a":[1,{"b":[]}],"c":null})"}}, ""},
  };
  for (const auto& c : cases) {
    const std::string text = manifest_text(c.last);
    // The tested member stands last, so the expected column is that of the final character before
    // the closing brace. For "step":-1 that is the digit 1; for the list ["h1",2] it is the
    // closing bracket, one past the 2.
    const std::string expected = *c.error ? c.error + at_column(text.size() - 1) : "";
    EXPECT_EQ(error_of(text), expected) << text;
  }
}

TEST(ToolResultManifest, KeysAndTheShapeOfTheText) {
  // missing fields are settled in declaration order once the object closes
  std::string text = manifest_text({}, {"artifact_ref", "schema_version"});
  EXPECT_EQ(error_of(text), "missing field `schema_version`" + at_column(text.size()));
  // a key in another case is an unknown key
  text = manifest_text({{"Artifact_ref", R"("tr")"}}, {"artifact_ref"});
  EXPECT_EQ(error_of(text), "missing field `artifact_ref`" + at_column(text.size()));
  // a declared key given twice fails at the second one, even with the same value
  text = manifest_text();
  // Inserting before the closing brace gives a second status key; manifest_text itself would have
  // replaced the first.
  text.insert(text.size() - 1, R"(,"status":"ok")");
  // The quoted key is 8 characters long, so its zero-based start plus 8 is the one-based column of
  // its closing quote: the error comes before the value is looked at.
  EXPECT_EQ(error_of(text), "duplicate field `status`" + at_column(text.rfind("\"status\"") + 8));
  // an unknown key must still hold JSON
  text = manifest_text({{"extra", R"({"a":])"}});
  // Skipping an unknown member still parses its value, and the error points at the bracket
  // standing where a value should be.
  EXPECT_EQ(error_of(text), "expected value" + at_column(text.rfind(']') + 1));
  // one JSON object, then only white space
  EXPECT_EQ(error_of(manifest_text() + "\n  \n"), "");
  text = manifest_text();
  // The first object is complete, so the error is at the first character after it.
  EXPECT_EQ(error_of(text + text), "trailing characters" + at_column(text.size() + 1));
  // With no character read yet, the column is 0.
  EXPECT_EQ(error_of(""), "EOF while parsing a value at line 1 column 0");
  // An empty array is taken as the array form of the manifest, hence a complaint about length
  // instead of type.
  EXPECT_EQ(error_of("[]"), "invalid length 0, expected struct ToolResultArtifactManifest with 40 elements at line 1 column 2");
  EXPECT_EQ(error_of(R"("manifest")"),
            R"(invalid type: string "manifest", expected struct ToolResultArtifactManifest at line 1 column 10)");
  // a pretty-printed file counts lines
  EXPECT_EQ(error_of("{\n  \"schema_version\": 1,\n  \"step\": true\n}"),
            "invalid type: boolean `true`, expected an integer at line 3 column 14");
}

// In the array form a value's position says which field it is, in declaration order. An unset
// optional field still needs a null to hold its place, such as the two before "reader". The
// twentieth value, primary_payload_present, is the last required one, so a list may end there and
// the remaining fields take their defaults.
TEST(ToolResultManifest, ArrayFormStopsAfterTheLastRequiredField) {
  std::vector<std::string> values = {"1",     R"("tr")",  R"("r1")",   "3",      R"("c1")", R"("files")", R"("builtin")",
                                     R"("ok")", "true",   "null",      "null",   R"("reader")", "null",
                                     R"("2026")", R"("w.json")", "null", R"("c.json")", R"("m.json")", "7", "true"};
  auto array_of = [&](std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) text += (i ? "," : "") + values[i];
    return text + "]";
  };
  auto read = read_tool_result_manifest(array_of(20));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->step, 3u);
  EXPECT_TRUE(read->is_error);
  EXPECT_EQ(read->mcp_role, "reader");
  EXPECT_TRUE(read->primary_payload_present);
  EXPECT_EQ(read->raw_shape, ToolResultRawShape::structured_json);
  EXPECT_EQ(read->primary_payload_source_chars, 0u);

  // One value fewer leaves a required field without a value, and the error gives the number found.
  const std::string nineteen = array_of(19);
  EXPECT_EQ(error_of(nineteen), "invalid length 19, expected struct ToolResultArtifactManifest with 40 elements" +
                                    at_column(nineteen.size()));
  // Builds 41 values: the closing bracket is removed, 8 typed values bring the count from 20 to
  // 28, 9 nulls bring it to 37 and 4 more end it. The first 40 fill the fields, so the extra 1 at
  // the end is what gets refused.
  std::string too_long = array_of(20);
  too_long.pop_back();
  too_long += R"(,"mixed","none",false,"wire_result","unknown","json_pointer",[],[])";
  for (int i = 29; i <= 37; ++i) too_long += ",null";
  too_long += ",0,null,null,1]";
  EXPECT_EQ(error_of(too_long), "invalid length 41, expected fewer elements in array" + at_column(too_long.size()));
}

// Writing and reading must agree on every field, so the manifest is compared as a whole after a
// round trip. The byte count is the largest 64-bit value, which would change if it passed through
// a floating-point number on the way.
TEST(ToolResultManifest, WrittenManifestReadsBackWithItsFieldsInDeclaredOrder) {
  // Designated initializers have to follow the declaration order, so this list also shows the
  // order the written members are expected to have.
  const ToolResultArtifactManifest manifest{
      .schema_version = 2,
      .artifact_ref = "tr_r1_4_c9",
      .request_id = "r1",
      .step = 4,
      .tool_call_id = "c9",
      .tool_name = "search",
      .tool_provider = "mcp",
      .status = "partial",
      .is_error = false,
      .mcp_server_name = "papers",
      .mcp_original_name = "search_papers",
      .mcp_role = "search",
      .schema_fingerprint = "0123456789abcdef",
      .created_at = "2026-12-18T05:00:00Z",
      .wire_result_path = "wire_result.json",
      .primary_payload_path = "primary_payload.json",
      .citation_units_path = "citation_units.json",
      .metric_units_path = "metric_units.json",
      .wire_result_bytes = 18446744073709551615u,
      .primary_payload_present = true,
      .raw_shape = ToolResultRawShape::mixed,
      .primary_payload_kind = McpPrimaryPayloadKind::text_preview,
      .json_pointer_supported = true,
      .preferred_read_source = ToolResultRawSource::primary_payload,
      .preferred_read_quality = ToolResultSourceQuality::exact_text,
      .preferred_read_mode = ToolResultReadMode::char_excerpt,
      .path_handles = {"h1"},
      .output_paths = {"out/a.csv", "out/b.csv"},
      .followup_bundle_primary_kind = "table",
      .primary_payload_source_chars = 1200,
      .metric_units_stored = false,
  };
  const std::string text = infra::json_dump(infra::write_json(manifest), 2);
  EXPECT_TRUE(text.starts_with("{\n  \"schema_version\": 2,\n  \"artifact_ref\": \"tr_r1_4_c9\",\n  \"request_id\""))
      << text;
  EXPECT_EQ(text.find("display_ref"), std::string::npos);  // none is left out
  // Members left out of the text come back unset, which the comparison below relies on.
  auto back = read_tool_result_manifest(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, manifest);
}

}  // namespace
}  // namespace ostrel::tools
