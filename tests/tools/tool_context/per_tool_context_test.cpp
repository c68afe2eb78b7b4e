// The tool-dependent parts of an envelope: the compacted raw value of a skill
// script run and the `derived` context block beside the raw value.
#include <gtest/gtest.h>

#include "tools/tool_context/per_tool_context.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// The "run_script" action is what makes a result eligible for compaction. The tests below pair
// this value with different tool names and raw values.
const Json script_run{{"action", "run_script"}, {"stdout", "ok"}, {"exit_code", 0}};

TEST(SkillRunCompaction, KeepsOnlyMembersThatCarrySomething) {
  struct Case {
    std::string name;
    Json chosen;
    Json expected;
  };
  // Emptiness depends on the kind of value: null, blank text and empty containers are dropped,
  // while 0 and false are kept. `stdout_json` replaces `stdout` whenever it is kept, so a 0 there
  // hides "printed", while an empty object lets "ok" through. Blankness decides only whether a
  // text is kept, and a kept text retains its spaces. A number under `stdout` is dropped, but
  // `error` may be an object.
  const std::vector<Case> cases = {
      {"empty stdout_json yields to stdout",
       Json{{"stdout_json", Json::object()}, {"stdout", "ok"}},
       Json{{"stdout", "ok"}}},
      {"a number is never empty and shadows stdout",
       Json{{"stdout_json", 0}, {"stdout", "printed"}},
       Json{{"stdout_json", 0}}},
      {"null, blank and white-space members are left out",
       Json{{"exit_code", nullptr}, {"error", ""}, {"stderr", " \n\t"}, {"success", false}},
       Json{{"success", false}}},
      {"texts are copied untrimmed",
       Json{{"stdout", "  out \n"}, {"stderr", " warn "}, {"script_id", " s1 "}},
       Json{{"stdout", "  out \n"}, {"stderr", " warn "}, {"script_id", " s1 "}}},
      {"arrays only when they hold an element",
       Json{{"warnings", Json::array()}, {"output_paths", Json::array({"/tmp/a.csv"})}, {"stdout", 5}},
       Json{{"output_paths", Json::array({"/tmp/a.csv"})}}},
      {"members outside the run's essentials are dropped",
       Json{{"exit_code", 1}, {"error", Json{{"code", "E"}}}, {"runner", "python"}, {"log", "x"}},
       Json{{"exit_code", 1}, {"error", Json{{"code", "E"}}}}},
      {"nothing worth keeping gives an empty object", Json{{"stdout_json", nullptr}}, Json::object()},
  };
  for (const auto& c : cases) EXPECT_EQ(compact_skill_run_value(c.chosen), c.expected) << c.name;
}

TEST(SkillRunCompaction, AppliesOnlyToSkillsScriptRuns) {
  const Json chosen{{"stdout", "ok"}, {"log", "long"}};
  // The lambda has the same name as the function under test, so the call inside needs the
  // `tools::` qualifier. Its plain `auto` return type yields a copy, which stays valid after the
  // local `compacted` is gone.
  const auto envelope_raw_value = [](std::string_view tool, const Json& result, const Json& value) {
    std::optional<Json> compacted;
    return tools::envelope_raw_value(tool, result, value, compacted);
  };
  const Json listing{{"action", "list"}, {"skills", Json::array()}};
  // The name is trimmed and lower-cased before it is matched, and an MCP alias ending in "skills"
  // is treated the same way. `log` disappears from the value in both cases.
  EXPECT_EQ(envelope_raw_value(" Skills ", script_run, chosen), Json({{"stdout", "ok"}}));
  EXPECT_EQ(envelope_raw_value("mcp_srv__skills", script_run, chosen), Json({{"stdout", "ok"}}));
  EXPECT_EQ(envelope_raw_value("skills", listing, chosen), chosen);
  EXPECT_EQ(envelope_raw_value("python", script_run, chosen), chosen);
  // A raw value that is not an object has no members to choose from, so it passes through
  // unchanged even for a script run.
  const Json array_value = Json::array({1, 2});
  EXPECT_EQ(envelope_raw_value("skills", script_run, array_value), array_value);
  EXPECT_EQ(envelope_raw_value("skills", script_run, Json("text")), Json("text"));
}

// Builds rows P0, P1 and so on, each with four image references such as "r0a" to "r0d". The null
// `has_more` and the text `offset` are there to show how the derived block treats unusual kinds.
Json fetch_result_with_rows(std::size_t count) {
  Json rows = Json::array();
  for (std::size_t i = 0; i < count; ++i)
    rows.push_back(Json{{"patent_number", "P" + std::to_string(i)},
                        {"title", "T"},
                        {"image_refs", Json::array({"r" + std::to_string(i) + "a", "r" + std::to_string(i) + "b",
                                                    "r" + std::to_string(i) + "c", "r" + std::to_string(i) + "d"})}});
  return Json{{"results", rows}, {"total", count}, {"has_more", nullptr}, {"offset", "3"}};
}

TEST(DerivedBlock, PatentFetchCarriesCountsImagesAndBoundedPreview) {
  const auto block = build_derived_context_block("patents", Json{{"include_images", true}}, fetch_result_with_rows(30),
                                                 false);
  ASSERT_TRUE(block.has_value());
  EXPECT_TRUE(block->at("has_more").is_null());  // present even when null
  EXPECT_EQ(block->at("offset"), "3");           // copied as it is
  EXPECT_EQ(block->at("total"), 30);
  // A member missing from the result is left out of the block, whereas the null `has_more` above
  // is carried over as null.
  EXPECT_FALSE(block->contains("limit"));
  EXPECT_EQ(block->at("preview_rows").size(), fetch_context_preview_rows);
  // Preview rows keep their order. This index is valid only while `fetch_context_preview_rows` is
  // at least 20, because `[]` on a constant array does not check its range.
  EXPECT_EQ(block->at("preview_rows")[19].at("patent_number"), "P19");
  // The sample stops at six references counted across rows: four from the first and two from the
  // second. The count below still covers the 30 rows, including those beyond the preview.
  EXPECT_EQ(block->at("image_refs_sample"), Json::array({"r0a", "r0b", "r0c", "r0d", "r1a", "r1b"}));
  EXPECT_EQ(block->at("rows_with_images"), 30);
  EXPECT_TRUE(block->at("image_request_state").is_string());
  EXPECT_TRUE(block->at("images_requested").is_boolean());
  EXPECT_EQ(block->at("first_image_ref"), "r0a");
  EXPECT_TRUE(block->at("first_image_url").is_null());
}

TEST(DerivedBlock, FetchWithoutImagesHasNullFirstImageAndEmptySample) {
  const Json result{{"results", Json::array({Json{{"id", "A"}, {"markdown", "text"}}})}, {"success_count", 1}};
  // Calls the builder directly, without the choice by tool name. `at` throws on a missing key, so
  // the checks below also require the image members to be present when there is nothing to show:
  // null, an empty array and 0.
  const auto block = build_patent_paper_fetch_derived_block(Json(), result);
  EXPECT_TRUE(block.at("first_image_ref").is_null());
  EXPECT_TRUE(block.at("first_image_url").is_null());
  EXPECT_EQ(block.at("image_refs_sample"), Json::array());
  EXPECT_EQ(block.at("total_image_count"), 0);
  EXPECT_EQ(block.at("success_count"), 1);
  EXPECT_EQ(block.at("preview_rows").size(), 1u);
}

TEST(DerivedBlock, SkippedForPromptViewAndAsk) {
  const Json fetch = fetch_result_with_rows(2);
  // The first two calls differ only in the last argument, which shows that a prompt view alone
  // suppresses the block. The ask tool is then refused in any letter case, unlike the built-in
  // names in the next test.
  EXPECT_TRUE(build_derived_context_block("patents", Json(), fetch, false).has_value());
  EXPECT_FALSE(build_derived_context_block("patents", Json(), fetch, true).has_value());
  for (std::string_view ask : {"ask", "ASK", "Ask"})
    EXPECT_FALSE(build_derived_context_block(ask, Json(), fetch, false).has_value()) << ask;
}

TEST(DerivedBlock, BuiltInToolNamesCompareExactly) {
  const Json files_input{{"action", "write"}, {"path", "notes.md"}};
  const Json files_result{{"path", "notes.md"}, {"bytes_written", 12}};
  const Json fetch_result{{"url", "https://example.test/"}, {"cached", true}, {"line_count", 40}};
  const Json images_result{{"status", "ok"}, {"images_analyzed", 2}};

  const auto files = build_derived_context_block("files", files_input, files_result, false);
  ASSERT_TRUE(files.has_value());
  EXPECT_FALSE(files->empty());
  // Not "files": falls through to the MCP rule, and a plain result has no primary payload.
  EXPECT_FALSE(build_derived_context_block("Files", files_input, files_result, false).has_value());

  // Both names lead to the same block. "Web_Fetch" misses this exact match and, like "Files", gets
  // no block, since its plain result carries no payload.
  for (std::string_view name : {"fetch", "web_fetch"}) {
    const auto block = build_derived_context_block(name, Json(), fetch_result, false);
    ASSERT_TRUE(block.has_value()) << name;
    EXPECT_EQ(block->at("cached"), true) << name;
    EXPECT_EQ(block->at("line_count"), 40) << name;
  }
  EXPECT_FALSE(build_derived_context_block("Web_Fetch", Json(), fetch_result, false).has_value());

  const auto images = build_derived_context_block("images", Json(), images_result, false);
  ASSERT_TRUE(images.has_value());
  // The result has no `action`, so this value is supplied by the block builder.
  EXPECT_EQ(images->at("action"), "analyze");
}

// The useful payload is JSON written as text inside a content item, so it has to be parsed before
// `status` and `title` can be read.
const Json mcp_result{
    {"content", Json::array({Json{{"type", "text"}, {"text", R"({"status":"done","title":"Report","rows":[1,2,3]})"}}})}};

TEST(DerivedBlock, McpAliasGetsPreviewMergedWithFollowups) {
  const auto block = build_derived_context_block("mcp_srv__report", Json(), mcp_result, false);
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->at("status"), "done");
  EXPECT_EQ(block->at("title"), "Report");
  // The preview's members are spread over the top level of the block, so the wrapper key must not
  // survive. `primary_payload_kind` shows that the follow-up facts were merged in as well.
  EXPECT_FALSE(block->contains("semantic_preview"));
  EXPECT_TRUE(block->contains("primary_payload_kind"));
}

TEST(DerivedBlock, OtherToolsGetTheCompactedPayload) {
  // The same result under a name without the MCP prefix yields the payload's members but no
  // follow-up facts. A result with no such payload yields no block at all.
  const auto block = build_derived_context_block("report", Json(), mcp_result, false);
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->at("status"), "done");
  EXPECT_FALSE(block->contains("primary_payload_kind"));
  EXPECT_FALSE(build_derived_context_block("report", Json(), Json{{"x", 1}}, false).has_value());
}

TEST(McpPreviewMerge, PreviewWinsAndNonObjectPreviewGoesUnderPreview) {
  const Json payload{{"status", "ok"}};
  // A text preview cannot be spread into members, so it is stored under `preview`. The payload's
  // own status is not added, because the follow-ups already bring a preview.
  EXPECT_EQ(merge_mcp_preview_and_followups(Json{{"semantic_preview", "short text"}, {"has_more", false}}, payload),
            Json({{"has_more", false}, {"preview", "short text"}}));
  // On a shared key the preview beats the follow-ups, so "mine" replaces "theirs", while
  // `total_count` has no rival and is kept.
  EXPECT_EQ(merge_mcp_preview_and_followups(
                Json{{"semantic_preview", Json{{"status", "mine"}}}, {"status", "theirs"}, {"total_count", 4}}, payload),
            Json({{"status", "mine"}, {"total_count", 4}}));
  // Without a preview among the follow-ups, the payload's own preview is used.
  EXPECT_EQ(merge_mcp_preview_and_followups(Json{{"returned_count", 1}}, payload),
            Json({{"status", "ok"}, {"returned_count", 1}}));
}

}  // namespace
}  // namespace ostrel::tools
