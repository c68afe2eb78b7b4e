#include <gtest/gtest.h>

#include "tools/digests/path_handle_digest.hpp"
#include "tools/digests/tool_result_digest.hpp"
#include "tools/digests/tool_result_read_digest.hpp"
#include "support/json_literal.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

using ::ostrel::test::j;

Json read_digest(std::string_view arguments, std::string_view result) {
  return build_tool_result_digest("tool_result_read", j(arguments), j(result));
}

TEST(PathHandleDigest, CountsEveryElementAndSamplesOnlyTheFirstOnes) {
  auto digest = digest_path_handles(j(R"({"path_handles": [
      "@session/a", {"handle": "@session/b", "field": "path"}, {"handle": null}, {"field": "saved_to", "x": 1},
      {"handle": "@session/e"}, {"handle": "@session/f"}, 7, {}, {}, {}]})"),
                                    4);
  EXPECT_EQ(digest.count, 10u);
  EXPECT_EQ(Json(digest.sample), j(R"([{"handle": "@session/b", "field": "path"}, {"field": "saved_to"}])"));
  EXPECT_EQ(digest_path_handles(j(R"({"path_handles": {"handle": "x"}})"), 4).count, 0u);
  EXPECT_EQ(digest_path_handles(j(R"([1, 2])"), 4).count, 0u);
}

TEST(ToolResultReadDigest, ReferenceFromTheArgumentsSourceFromTheResult) {
  struct Case {
    const char* arguments;
    const char* result;
    const char* artifact_ref;
    const char* source;
  };
  for (const auto& c : std::vector<Case>{
           {R"({"artifact_ref": null})", R"({"artifact_ref": "tr_1"})", "?", "wire_result"},
           {"{}", R"({"artifact_ref": " tr_1 "})", "tr_1", "wire_result"},
           {R"({"artifact_ref": "tr_2", "source": "primary_payload"})", R"({"source": null})", "tr_2", "wire_result"},
           {R"({"source": "primary_payload"})", "{}", "?", "primary_payload"},
           {"{}", R"({"source": " wire_result "})", "?", "wire_result"},
       }) {
    auto digest = read_digest(c.arguments, c.result);
    EXPECT_EQ(digest["artifact_ref"], c.artifact_ref) << c.arguments << c.result;
    EXPECT_EQ(digest["source"], c.source) << c.arguments << c.result;
  }
  Json long_ref = {{"artifact_ref", std::string(150, 'r')}};
  EXPECT_EQ(build_tool_result_read_digest(long_ref, Json::object())["artifact_ref"], std::string(120, 'r') + "...");
}

TEST(ToolResultReadDigest, WindowCountsFlagsAndTexts) {
  auto digest = read_digest(
      R"({"artifact_ref": "tr_9", "json_pointer": "/rows", "array_offset": 0, "array_limit": " 20 ",
          "char_limit": -5})",
      R"({"truncated": "yes", "summary_only": false, "json_pointer_supported": true, "source_shape": " array ",
          "returned_items": 20, "total_items": "+300", "total_chars": 1.5, "payload": null,
          "excerpt": "  first rows  ", "error": " "})");
  EXPECT_EQ(digest["json_pointer_applied"], "/rows");
  EXPECT_EQ(digest["array_offset"], 0);
  EXPECT_EQ(digest["array_limit"], 20);
  EXPECT_FALSE(digest.contains("char_limit"));
  EXPECT_FALSE(digest.contains("truncated"));
  EXPECT_EQ(digest["summary_only"], false);
  EXPECT_EQ(digest["json_pointer_supported"], true);
  EXPECT_EQ(digest["source_shape"], "array");
  EXPECT_EQ(digest["returned_items"], 20);
  EXPECT_EQ(digest["total_items"], 300);
  EXPECT_FALSE(digest.contains("total_chars"));
  EXPECT_FALSE(digest.contains("payload_preview"));
  EXPECT_EQ(digest["excerpt_preview"], "first rows");
  EXPECT_FALSE(digest.contains("error"));
  // The read implies lineage from the stored result it read.
  EXPECT_EQ(digest["source_artifact_refs"], j(R"(["tr_9"])"));
  EXPECT_EQ(digest["lineage_confidence"], "inferred_from_read");

  // The result's applied pointer decides over the arguments' one, even when blank.
  EXPECT_FALSE(read_digest(R"({"json_pointer": "/a"})", R"({"json_pointer_applied": " "})").contains(
      "json_pointer_applied"));
}

TEST(ToolResultReadDigest, PayloadPreviewErrorAndReadPlan) {
  Json payload = Json::array();
  for (int i = 0; i < 10; ++i) payload.push_back({{"n", i}});
  auto digest = build_tool_result_read_digest(
      j(R"({"artifact_ref": "tr_3"})"),
      {{"payload", payload},
       {"error", std::string(200, 'x')},
       {"excerpt", std::string(170, 'y')},
       {"exact_read_plan", {{"artifact_ref", "tr_3"}, {"source", "primary_payload"}, {"array_limit", 50}}},
       {"recovery_entry_ref", "tr_3#entry"}});
  EXPECT_EQ(digest["payload_preview"].size(), 7u);
  EXPECT_EQ(digest["payload_preview"][6], j(R"({"_truncated_items": 4})"));
  EXPECT_EQ(digest["error"], std::string(180, 'x') + "...");
  EXPECT_EQ(digest["excerpt_preview"], std::string(160, 'y') + "...");
  EXPECT_EQ(digest["exact_read_plan"], j(R"({"source": "primary_payload", "array_limit": 50})"));
  EXPECT_EQ(digest["recovery_entry_ref"], "tr_3#entry");
}

}  // namespace
}  // namespace ostrel::tools
