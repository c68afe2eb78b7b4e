// The `tool_result_read` tool over artifact folders written by the test:
// argument checks, pointer reads and their errors, array windows, character
// excerpts, the output's key order and the redirect of read-back results.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "infra/text/json.hpp"
#include "tools/tool_result_read/stored_artifacts.hpp"
#include "tools/tool_result_read/tool_result_read.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// Inheriting StoredArtifacts puts session, store and manifest_for directly in reach of the test
// bodies. GoogleTest builds a new fixture for each test, so each one starts with a new folder
// holding the two artifacts of SetUp.
class ToolResultRead : public ::testing::Test, protected test_support::StoredArtifacts {
 protected:
  // The stored values are chosen for the tests below: ten numbers for array windows, a title of 9
  // characters but 17 UTF-8 bytes to tell the two counts apart, and the keys "a/b" and "~k", which
  // a JSON pointer can reach only through escapes. tr_text is a bare JSON string, so it has no
  // members to point into.
  void SetUp() override {
    store("tr_rows", Json{{"results", Json::array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
                          {"title", "caf\u00e9 \u4e2d\u6587 \U0001F600"},
                          {"items", Json::array({Json{{"markdown", "# Title"}}})},
                          {"nested", {{"a/b", {{"~k", "deep"}}}, {"list", Json::array({"x", "y"})}}}});
    store("tr_text", Json("plain text result"));
  }

  // Keeps the tool's failure as a value, for tests that expect the call itself to be refused.
  std::expected<Json, std::string> call(Json input) { return tool_tool_result_read(session, std::move(input)); }
  // For calls that should succeed, including those that report a problem in the output's "error"
  // member. A refused call is recorded as a test failure and yields a null value, so the test goes
  // on.
  Json read(Json input) {
    auto out = call(std::move(input));
    EXPECT_TRUE(out) << out.error();
    return out.value_or(Json());
  }
};

// These problems fail the call itself rather than appearing in an output. The source is trimmed
// but not lower-cased, so " Wire_Result " is refused and quoted as 'Wire_Result'. With several bad
// counts the first in the order array_offset, array_limit, char_limit is named: offset -1 with
// limit "x" reports the offset.
TEST_F(ToolResultRead, ArgumentErrors) {
  struct Case {
    Json input;
    std::string error;
  };
  const std::vector<Case> cases = {
      {Json("tr_rows"), "tool_result_read requires a non-empty artifact_ref"},
      {{{"artifact_ref", " \t "}}, "tool_result_read requires a non-empty artifact_ref"},
      {{{"artifact_ref", 7}}, "tool_result_read requires a non-empty artifact_ref"},
      {{{"artifact_ref", "tr_rows"}, {"source", " Wire_Result "}},
       "tool_result_read source must be 'wire_result' or 'primary_payload', got 'Wire_Result'"},
      {{{"artifact_ref", "tr_missing"}}, "tool_result_read failed to load artifact: "},
      {{{"artifact_ref", "tr_rows"}, {"array_offset", -1}, {"array_limit", "x"}},
       "tool_result_read field 'array_offset' must be a positive integer"},
      {{{"artifact_ref", "tr_rows"}, {"array_limit", true}, {"char_limit", 1.5}},
       "tool_result_read field 'array_limit' must be a positive integer"},
  };
  for (const auto& c : cases) {
    auto out = call(c.input);
    ASSERT_FALSE(out) << c.input.dump();
    // A prefix is compared because the load error goes on with the reason for the failure.
    EXPECT_TRUE(out.error().starts_with(c.error)) << out.error();
  }
}

// Zero is accepted although the tool's error text says "positive". Text is trimmed and may carry a
// plus sign and leading zeros, so " +5 " gives 5 and "007" gives 7. Blank text counts as missing,
// while an explicit null is an error. The largest 64-bit value is read exactly, and one more is
// refused instead of wrapping to 0.
TEST_F(ToolResultRead, CountArguments) {
  struct Case {
    Json value;
    std::optional<std::uint64_t> count;  // none with `ok`: treated as missing
    bool ok;
  };
  const std::vector<Case> cases = {
      {Json(0), 0, true},           {Json(12), 12, true},          {Json("007"), 7, true},
      {Json(" +5 "), 5, true},      {Json("  "), std::nullopt, true}, {Json("18446744073709551615"), UINT64_MAX, true},
      {Json("18446744073709551616"), std::nullopt, false},         {Json("+"), std::nullopt, false},
      {Json("-1"), std::nullopt, false}, {Json("1.0"), std::nullopt, false}, {Json(-1), std::nullopt, false},
      {Json(2.5), std::nullopt, false},  {Json(nullptr), std::nullopt, false}, {Json(false), std::nullopt, false},
      {Json::array(), std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto parsed = parse_optional_positive_usize(Json{{"n", c.value}}, "n");
    ASSERT_EQ(parsed.has_value(), c.ok) << c.value.dump();
    if (c.ok) {
      EXPECT_EQ(*parsed, c.count) << c.value.dump();
    }
  }
  // An absent key is no error and gives no count, the same result as blank text.
  EXPECT_EQ(parse_optional_positive_usize(Json::object(), "n").value(), std::nullopt);
}

// In a pointer ~1 stands for a slash and ~0 for a tilde, so /nested/a~1b/~0k walks through
// "nested", "a/b" and "~k". The misses cover an index with a leading zero, the "-" that names the
// place after the last element, index 2 in a list of two, a pointer without its leading slash, an
// unknown escape and a step into a string.
TEST_F(ToolResultRead, PointerReads) {
  struct Case {
    std::string pointer;
    std::optional<Json> payload;  // none: JSON_POINTER_NOT_FOUND
  };
  const std::vector<Case> cases = {
      {"/title", Json("caf\u00e9 \u4e2d\u6587 \U0001F600")},
      {"/nested/a~1b/~0k", Json("deep")},
      {"/nested/list/1", Json("y")},
      {"/results/01", std::nullopt},
      {"/nested/list/-", std::nullopt},
      {"/nested/list/2", std::nullopt},
      {"title", std::nullopt},
      {"/nested/~2", std::nullopt},
      {"/title/x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pointer);
    // The added spaces check that the pointer is trimmed before use; the output repeats it without
    // them, for hits and misses alike.
    const Json out = read({{"artifact_ref", "tr_rows"}, {"json_pointer", " " + c.pointer + " "}});
    EXPECT_EQ(out["json_pointer_applied"], c.pointer);
    if (c.payload) {
      EXPECT_EQ(out["payload"], *c.payload);
      EXPECT_FALSE(out.contains("error"));
    } else {
      // A miss is an answer, not a failed call: the source does support pointers, so the output
      // says so and offers a follow-up in place of a payload.
      EXPECT_EQ(out["error"], "JSON_POINTER_NOT_FOUND");
      EXPECT_EQ(out["json_pointer_supported"], true);
      EXPECT_FALSE(out.contains("payload"));
      EXPECT_FALSE(out.contains("total_chars"));
      EXPECT_TRUE(out.contains("preferred_followup"));
    }
  }
}

// Nests infra::max_json_depth arrays around one string. The output object holds that value as a
// member and is therefore one level deeper than the value itself, which must not cost the read its
// innermost part.
TEST_F(ToolResultRead, AValueAsDeepAsTheReaderAllowsIsReadBackWhole) {
  Json deep = "bottom";
  // Json::array is spelled out so that each round adds exactly one array level around the previous
  // value.
  for (int level = 1; level <= infra::max_json_depth; ++level) deep = Json::array({std::move(deep)});
  store("tr_deep", deep);
  auto out = read(Json{{"artifact_ref", "tr_deep"}});
  EXPECT_FALSE(out.contains("error")) << out.value("error", Json()).dump();
  EXPECT_EQ(out["payload"], deep);
}

// The window is cut from the numbers 1 to 10: offset 2 with limit 3 skips 1 and 2 and gives
// [3,4,5]. An offset past the end gives an empty array instead of an error, and a limit running
// past the end is cut short, so offset 9 with limit 5 gives [10]. A limit of 0 really means no
// items, unlike a char_limit of 0.
TEST_F(ToolResultRead, ArrayWindows) {
  struct Case {
    Json offset, limit;
    Json payload;
  };
  const std::vector<Case> cases = {
      {8, nullptr, Json::array({9, 10})},
      {20, nullptr, Json::array()},
      {nullptr, 0, Json::array()},
      {"2", "3", Json::array({3, 4, 5})},
      {9, 5, Json::array({10})},
  };
  for (const auto& c : cases) {
    Json input{{"artifact_ref", "tr_rows"}, {"json_pointer", "/results"}};
    // A null in the table means the key is left out; passing the null on would be an argument
    // error, as CountArguments shows.
    if (!c.offset.is_null()) input["array_offset"] = c.offset;
    if (!c.limit.is_null()) input["array_limit"] = c.limit;
    const Json out = read(input);
    EXPECT_EQ(out["payload"], c.payload) << input.dump();
    // The total counts the whole array and stays 10 whatever the window is.
    EXPECT_EQ(out["total_items"], 10);
    EXPECT_EQ(out["returned_items"], c.payload.size());
  }
  // On an object the limit has no effect: the inner list keeps both elements and the item counts
  // are absent.
  const Json object = read({{"artifact_ref", "tr_rows"}, {"json_pointer", "/nested"}, {"array_limit", 1}});
  EXPECT_FALSE(object.contains("total_items"));
  EXPECT_FALSE(object.contains("returned_items"));
  EXPECT_EQ(object["payload"]["list"].size(), 2u);
}

// Lengths are counted in code points, not bytes. Six of them reach through the first Chinese
// character, and the total of 9 counts the accented letter and the emoji as one each. An excerpt
// of a string is taken from its bare text, without JSON quotes.
TEST_F(ToolResultRead, CharacterExcerpts) {
  Json out = read({{"artifact_ref", "tr_rows"}, {"json_pointer", "/title"}, {"char_limit", 6}});
  EXPECT_EQ(out["excerpt"], "caf\u00e9 \u4e2d");
  EXPECT_EQ(out["truncated"], true);
  EXPECT_EQ(out["total_chars"], 9);
  EXPECT_FALSE(out.contains("payload"));

  // A char_limit of 0 means no limit, so the value comes back as a payload. Its length is then
  // that of its JSON text: 9 characters plus 2 quotes make 11.
  out = read({{"artifact_ref", "tr_rows"}, {"json_pointer", "/title"}, {"char_limit", 0}});
  EXPECT_EQ(out["payload"], "caf\u00e9 \u4e2d\u6587 \U0001F600");
  EXPECT_EQ(out["truncated"], false);
  EXPECT_EQ(out["total_chars"], 11) << "without a limit the quotes count";

  // The array window is applied before the character limit. Limit 3 leaves [1,2,3], whose text has
  // 7 characters, and the first 5 of those are the excerpt. returned_items still says 3, though
  // the excerpt breaks off after the second number.
  out = read({{"artifact_ref", "tr_rows"}, {"json_pointer", "/results"}, {"array_limit", 3}, {"char_limit", 5}});
  EXPECT_EQ(out["excerpt"], "[1,2,");
  EXPECT_EQ(out["total_chars"], 7);
  EXPECT_EQ(out["returned_items"], 3);
}

// What a source can answer depends on its shape and on the payload kind in the manifest, and the
// output suggests a next read that fits.
TEST_F(ToolResultRead, TextSourcesAndPrimaryPayloads) {
  Json out = read({{"artifact_ref", "tr_text"}, {"json_pointer", "/x"}});
  EXPECT_EQ(out["error"], "JSON_POINTER_UNSUPPORTED_FOR_SOURCE_SHAPE");
  EXPECT_EQ(out["source_shape"], "text_blob");
  EXPECT_EQ(out["json_pointer_supported"], false);
  out = read({{"artifact_ref", "tr_text"}});
  EXPECT_EQ(out["source_quality"], "exact_text");
  EXPECT_EQ(out["preferred_followup"],
            "This wire_result source is text-like (text_blob). Omit json_pointer and use char_limit for exact "
            "excerpts.");
  EXPECT_EQ(out["exact_read_plan"], (Json{{"artifact_ref", "tr_text"}, {"source", "wire_result"}, {"char_limit", 16000}}));

  // The stored payload does have a member "a", yet the pointer is refused: the kind recorded in
  // the manifest decides, not the JSON found in the file.
  auto text_kind = manifest_for("tr_mcp_text", "mcp_docs__fetch");
  text_kind.primary_payload_kind = McpPrimaryPayloadKind::text;
  store(text_kind, Json{{"content", Json::array()}}, Json{{"a", 1}});
  out = read({{"artifact_ref", "tr_mcp_text"}, {"json_pointer", "/a"}});
  EXPECT_EQ(out["source"], "primary_payload") << "a stored primary payload is the default source";
  EXPECT_EQ(out["error"], "PRIMARY_PAYLOAD_NOT_STRUCTURED");
  EXPECT_EQ(out["json_pointer_supported"], false);

  auto preview = manifest_for("tr_mcp_preview", "mcp_docs__fetch");
  preview.primary_payload_kind = McpPrimaryPayloadKind::text_preview;
  store(preview, Json::object(), Json{{"text_preview", "short"}});
  out = read({{"artifact_ref", "tr_mcp_preview"}});
  EXPECT_EQ(out["source_quality"], "derived_summary");
  EXPECT_EQ(out["summary_only"], true);
  EXPECT_TRUE(out["preferred_followup"].get<std::string>().starts_with("This primary_payload source is only a derived"));

  // Asking for a payload that was not stored gives an error in the output together with a plan
  // that leads back to the wire result. The plan's pointer names the "# Title" text that SetUp put
  // in items[0].
  out = read({{"artifact_ref", "tr_rows"}, {"source", "primary_payload"}});
  EXPECT_EQ(out["error"], "PRIMARY_PAYLOAD_NOT_AVAILABLE");
  EXPECT_EQ(out["source_quality"], "unknown");
  EXPECT_EQ(out["exact_read_plan"], (Json{{"artifact_ref", "tr_rows"},
                                         {"source", "wire_result"},
                                         {"json_pointer", "/items/0/markdown"},
                                         {"char_limit", 16000}}));
}

// With the source named, a missing manifest is reported inside the result; without one,
// ArgumentErrors shows the same reference failing the call. The pointer is still echoed, and there
// is no plan because nothing is known about the source.
TEST_F(ToolResultRead, AnUnreadableManifestIsReportedInTheOutput) {
  const auto out = resolve_tool_result_read(
      session, {.artifact_ref = "tr_missing", .source = ToolResultRawSource::wire_result, .json_pointer = "/a"});
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.source_quality, ToolResultSourceQuality::unknown);
  EXPECT_FALSE(out.exact_read_plan);
  EXPECT_EQ(out.json_pointer_applied, "/a");
  // The search covers the entire text, so even a mention of primary_payload would fail it.
  EXPECT_EQ(infra::json_dump(write_tool_result_read_output(out)).find("payload"), std::string::npos);
}

// The target file lies in the session folder, two levels above tool_results/tr_forged, so the
// forged path would reach it if it were simply joined to the folder.
TEST_F(ToolResultRead, ReadsStayInsideTheArtifactFolder) {
  std::ofstream(session.session_dir / "secret.json") << R"({"secret":1})";
  auto forged = manifest_for("tr_forged", "web_search");
  store(forged, Json::object());
  forged.wire_result_path = "../../secret.json";
  // The manifest is written a second time because store fixes the wire file's name itself; only
  // the path in the manifest changes, and the real wire file stays in place.
  ASSERT_TRUE(write_manifest(artifact_folder(session, "tr_forged"), forged));

  const Json out = read({{"artifact_ref", "tr_forged"}, {"source", "wire_result"}});
  ASSERT_TRUE(out.contains("error"));
  EXPECT_FALSE(out.contains("payload"));
  // The reference becomes a folder name, so one that climbs up or holds a slash is refused too,
  // before any payload is produced.
  for (std::string ref : {"../secret", "..", "a/b"}) {
    const Json refused = read({{"artifact_ref", ref}, {"source", "wire_result"}});
    EXPECT_TRUE(refused.contains("error")) << ref;
    EXPECT_FALSE(refused.contains("payload")) << ref;
  }
}

// What was stored is read back within the core's memory bound: a source
// past the read's size, or whose value would take more than its tree bound,
// is refused in the output, and the store's own files stay as they were.
TEST_F(ToolResultRead, AStoredSourceIsReadBackWithinItsBound) {
  const auto wire_of = [&](const std::string& ref) { return artifact_folder(session, ref) / wire_result_file_name; };
  store("tr_huge", Json::object());
  // Growing the file to one byte past the bound fills it with zero bytes. The expected message is
  // about size, not about bad JSON, so the size has to be checked before the text is parsed.
  std::filesystem::resize_file(wire_of("tr_huge"), stored_source_max_bytes + 1);
  store("tr_wide", Json::object());
  std::string numbers = "[";  // a small text whose value takes far more
  // Two bytes per round give a text of 8,000,003 bytes holding 4,000,001 numbers, far more once
  // each is a value in memory.
  for (std::size_t i = 0; i < 4'000'000; ++i) numbers += "0,";
  numbers += "0]";
  // Written as raw text, so the test does not have to build the large value itself.
  write(artifact_folder(session, "tr_wide"), wire_result_file_name, numbers);
  // Makes sure the refusal below comes from the bound on the value, not from the bound on the
  // file.
  ASSERT_LT(numbers.size(), stored_source_max_bytes);

  for (const auto& [ref, error] : {std::pair{"tr_huge", "larger than the 32 MiB limit"},
                                   std::pair{"tr_wide", "JSON too large to hold"}}) {
    SCOPED_TRACE(ref);
    const Json out = read({{"artifact_ref", ref}, {"source", "wire_result"}});
    EXPECT_EQ(out.value("error", ""), error);
    EXPECT_FALSE(out.contains("payload"));
  }
  EXPECT_EQ(std::filesystem::file_size(wire_of("tr_huge")), stored_source_max_bytes + 1);
}

// Readers of the output see the keys in this sequence, so the test compares the whole list, not
// just membership. A window that hits carries "payload" and both item counts, and neither "error"
// nor "excerpt".
TEST_F(ToolResultRead, OutputKeysInTheirFixedOrder) {
  const auto out = resolve_tool_result_read(session, {.artifact_ref = "tr_rows",
                                                      .source = ToolResultRawSource::wire_result,
                                                      .json_pointer = "/results",
                                                      .array_offset = 1,
                                                      .array_limit = 2});
  const infra::OrderedJson written = write_tool_result_read_output(out);
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"artifact_ref", "source", "source_quality", "source_shape",
                                            "json_pointer_supported", "payload", "truncated", "total_items",
                                            "returned_items", "total_chars", "json_pointer_applied",
                                            "preferred_followup", "exact_read_plan", "summary_only"}));
}

// A stored result of tool_result_read is not read itself: its plan is followed to the artifact it
// came from. In the first read the plan supplies the pointer and the limit of 4, and the caller's
// pointer is dropped.
TEST_F(ToolResultRead, ReadBackResultsRedirectToTheArtifactTheyRead) {
  // An earlier read of tr_rows, stored as its own artifact.
  store("tr_readback",
        Json{{"artifact_ref", "tr_rows"},
             {"exact_read_plan", {{"artifact_ref", "tr_rows"}, {"source", "wire_result"}, {"json_pointer", "/results"},
                                  {"array_limit", 4}}}},
        "tool_result_read");
  Json out = read({{"artifact_ref", "tr_readback"}, {"json_pointer", "/ignored"}});
  EXPECT_EQ(out["artifact_ref"], "tr_rows");
  EXPECT_EQ(out["payload"], Json::array({1, 2, 3, 4})) << "the plan's pointer and limit";
  // The caller's own character limit removes the plan's array limit of 4, while the caller's
  // offset and the plan's pointer hold. That leaves the nine numbers 2 to 10, of whose text the
  // first six characters are returned.
  out = read({{"artifact_ref", "tr_readback"}, {"array_offset", 1}, {"char_limit", 6}});
  EXPECT_EQ(out["excerpt"], "[2,3,4") << "a character limit replaces the plan's limits";
  EXPECT_EQ(out["returned_items"], 9);
}

// Redirects are followed one after another, so two plans that point at each other would never end.
// The read stops when a reference comes up again: the error lists the path taken, and artifact_ref
// names tr_b, the last artifact reached before the repeat.
TEST_F(ToolResultRead, ReadBackResultsThatNameEachOtherEndWithAnError) {
  auto plan_to = [](std::string ref) {
    return Json{{"artifact_ref", ref}, {"exact_read_plan", {{"artifact_ref", ref}, {"source", "wire_result"}}}};
  };
  store("tr_a", plan_to("tr_b"), "tool_result_read");
  store("tr_b", plan_to("tr_a"), "tool_result_read");
  const Json out = read({{"artifact_ref", "tr_a"}});
  EXPECT_EQ(out["error"], "READ_BACK_REDIRECT_LOOP: tr_a -> tr_b -> tr_a");
  EXPECT_EQ(out["artifact_ref"], "tr_b");
  EXPECT_FALSE(out.contains("payload"));
}

}  // namespace
}  // namespace ostrel::tools
