#include <gtest/gtest.h>

#include "infra/text/utf8.hpp"
#include "tools/digests/tool_result_digest.hpp"
#include "support/json_literal.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

using ::ostrel::test::j;

Json mcp_result(const Json& structured) { return {{"content", Json::array()}, {"structuredContent", structured}}; }

TEST(ToolResultDigest, TheToolNameIsComparedExactly) {
  const Json exec_result = j(R"({"status": "exited", "exit_code": 0})");
  EXPECT_EQ(build_tool_result_digest("exec", j("{}"), exec_result)["action"], "run");
  for (auto name : {"Exec", " exec", "exec ", "EXEC"}) {
    auto digest = build_tool_result_digest(name, j("{}"), exec_result);
    EXPECT_FALSE(digest.contains("action")) << name;
    EXPECT_EQ(digest["status"], "completed") << name;
    EXPECT_EQ(digest["preview"], exec_result) << name;
  }
  EXPECT_TRUE(build_tool_result_digest("fetch", j(R"({"url": "u"})"), j("{}")).contains("file_path"));
  EXPECT_TRUE(build_tool_result_digest("python", j("{}"), j("{}")).contains("script_ref"));
  EXPECT_TRUE(build_tool_result_digest("skills", j(R"({"action": "list"})"), j("{}")).contains("skills_count"));
  EXPECT_EQ(build_tool_result_digest("images", j(R"({"action": "inspect"})"), j(R"({"total": 4})")),
            j(R"({"action": "inspect", "total": 4})"));
}

TEST(ToolResultDigest, AStandardSearchShapeWinsWhateverTheTool) {
  const Json standard = j(R"({"query": "battery", "returned_count": 1,
                              "results": [{"patent_number": "US10", "source": "patent", "title": "Cell"}]})");
  for (auto name : {"files", "python", "mcp_patents__search", "web_search"}) {
    auto digest = build_tool_result_digest(name, j(R"({"action": "cat"})"), standard);
    EXPECT_EQ(digest["top_patent_numbers"], j(R"(["US10"])")) << name;
    EXPECT_EQ(digest["returned_count"], 1) << name;
  }
  // A document fetch gets the fetch digest, also from a built-in tool.
  auto fetch = build_tool_result_digest(
      "files", j("{}"), j(R"({"results": [{"key": "US10", "success": true, "markdown": "# Cell"}]})"));
  EXPECT_EQ(fetch["key_type"], "auto");
  EXPECT_EQ(fetch["success_count"], 0) << "only the result's own count is read";
}

TEST(GenericDigest, CountsComeFromTheFirstCountPathThatHoldsACount) {
  struct Case {
    const char* result;
    std::uint64_t matched;
    std::uint64_t returned;
    std::uint64_t total;
  };
  for (const auto& c : std::vector<Case>{
           {R"({"data": {"meta": {"total": "42"}}})", 42, 0, 42},
           {R"({"total": "n/a", "data": {"total": 7}})", 7, 0, 7},
           {R"([1, 2, 3])", 0, 3, 3},
           {R"({"total_tools": 12, "success_count": "4"})", 12, 4, 12},
           {R"({"total_matches": "9", "page_meta": {"returned_count": 3}})", 9, 3, 9},
           {R"({"pagination": {"count": 25}})", 0, 25, 25},
           {R"({"returned": -1, "data": {"returned_items": "+8"}})", 0, 8, 8},
           {R"({"count": 1.5, "total_count": "1 000"})", 0, 0, 0},
       }) {
    auto digest = build_tool_result_digest("report", j("{}"), j(c.result));
    EXPECT_EQ(digest["matched_count"], c.matched) << c.result;
    EXPECT_EQ(digest["returned_count"], c.returned) << c.result;
    EXPECT_EQ(digest["total_count"], c.total) << c.result;
  }
}

TEST(GenericDigest, PreviewHandlesAndFollowUpOfABuiltInTool) {
  auto digest = build_tool_result_digest(
      "office", j(R"({"action": "convert"})"),
      j(R"({"output_paths": ["@session/out.docx"], "error": null,
            "path_handles": [{"handle": "@session/out.docx", "field": "output_paths"}, {"handle": "@cwd"}]})"));
  EXPECT_EQ(digest["status"], "completed");
  // Depth 2: the handle objects inside the list are shown by type and size.
  EXPECT_EQ(digest["preview"]["path_handles"], j(R"([{"type": "object", "count": 2}, {"type": "object", "count": 1}])"));
  EXPECT_EQ(digest["preview"]["error"], nullptr);
  EXPECT_EQ(digest["path_handles_count"], 2);
  EXPECT_EQ(digest["display_ref"], "@session/out.docx");
  EXPECT_FALSE(digest.contains("path_handles_note"));
  EXPECT_FALSE(digest.contains("primary_payload_size_chars"));

  auto bare = build_tool_result_digest("ask", j("{}"), j(R"({"answer": "yes"})"));
  EXPECT_EQ(bare["path_handles_sample"], Json::array());
  EXPECT_EQ(bare["path_handles_note"], "No path handles published.");
}

TEST(GenericDigest, AnMcpAliasKeepsItsPayloadUpTo2200Characters) {
  // {"v":"<n letters>"} is n + 8 characters of JSON text.
  for (const std::string unit : {"a", "ü", "中", "😀"}) {
    for (std::size_t chars : {2200u, 2201u}) {
      std::string text;
      for (std::size_t i = 0; i < chars - 8; ++i) text += unit;
      const Json payload = {{"v", text}};
      auto digest = build_tool_result_digest("mcp_notes__get", j("{}"), mcp_result(payload));
      EXPECT_EQ(digest["primary_payload_size_chars"], chars) << unit;
      EXPECT_EQ(digest["primary_payload_truncated"], chars > 2200) << unit;
      if (chars == 2200) {
        EXPECT_EQ(digest["primary_payload"], payload) << unit;
        EXPECT_FALSE(digest.contains("primary_payload_excerpt"));
      } else {
        EXPECT_FALSE(digest.contains("primary_payload")) << unit;
        const std::string excerpt = digest["primary_payload_excerpt"];
        EXPECT_EQ(infra::utf8_char_count(excerpt), 2200u) << unit;
        EXPECT_TRUE(excerpt.starts_with(R"({"v":")" + unit)) << unit;
      }
    }
  }
}

TEST(GenericDigest, AnMcpAliasGetsStatusCountsAndTheGenericFollowUpFields) {
  auto digest = build_tool_result_digest(
      "mcp_tracker__list_issues", j(R"({"state": "open"})"),
      mcp_result(j(R"({"issues": [{"id": 1, "title": "Crash"}], "total_count": 42, "page_meta": {"returned_count": 1},
                      "status": "ok"})")));
  EXPECT_EQ(digest["status"], "completed");
  EXPECT_EQ(digest["matched_count"], 42);
  EXPECT_EQ(digest["returned_count"], 1);
  EXPECT_EQ(digest["total_count"], 42);
  EXPECT_EQ(digest["primary_payload_truncated"], false);
  EXPECT_TRUE(digest["preview"].is_object());
  EXPECT_FALSE(digest["preview"].empty());
  EXPECT_EQ(digest["path_handles_note"], "No path handles published.");

  auto failed = build_tool_result_digest(
      "mcp_tracker__list_issues", j("{}"),
      j(R"({"isError": true, "content": [{"type": "text", "text": "rate limited"}]})"));
  EXPECT_EQ(failed["status"], "failed");
  EXPECT_EQ(failed["primary_payload"], "rate limited");
}

// Web searches of MCP servers with different row layouts read as web searches.
TEST(GenericDigest, AnMcpWebSearchGetsTheWebSearchDigest) {
  struct Case {
    const char* name;
    Json result;
    std::uint64_t returned;
    std::optional<std::uint64_t> total;
    std::vector<std::string> top_urls;
  };
  const Json as_text_block = {
      {"content",
       {{{"type", "text"},
         {"text", R"({"query": "heat pumps", "items": [{"name": "Heat pumps", "href": "https://hp.example",
                     "description": "How they work"}], "meta": {"total_hits": 3100}})"}}}}};
  for (const auto& c : std::vector<Case>{
           {"mcp_websearch__query",
            mcp_result(j(R"({"query": "heat pumps", "results": [
                {"title": "Heat pumps", "url": "https://a.example", "content": "A guide", "score": 0.8},
                {"title": "No link at all", "content": "dropped"},
                {"title": "Costs", "url": "https://b.example", "snippet": "Prices"}]})")),
            2, std::nullopt, {"https://a.example", "https://b.example"}},
           {"mcp_serp__google", mcp_result(j(R"({"organic_results": [
                {"title": "Heat pumps", "link": "https://c.example", "snippet": "Wiki", "position": 1}],
                "search_information": {"total_results": 9}, "total_results": "12000"})")),
            1, 12000, {"https://c.example"}},
           {"mcp_news__search", as_text_block, 1, 3100, {"https://hp.example"}},
           {"mcp_web__search", mcp_result(j(R"({"data": {"hits": [
                {"headline": "Pumps", "link": "https://d.example", "summary": "s"}], "returned_count": "1"},
                "query": "pumps"})")),
            1, std::nullopt, {"https://d.example"}},
       }) {
    auto digest = build_tool_result_digest(c.name, j(R"({"q": "heat pumps"})"), c.result);
    EXPECT_EQ(digest["type"], "web") << c.name;
    EXPECT_EQ(digest["query"], "heat pumps") << c.name;
    EXPECT_EQ(digest["returned_count"], c.returned) << c.name;
    EXPECT_EQ(digest.contains("total_available"), c.total.has_value()) << c.name;
    if (c.total) {
      EXPECT_EQ(digest["total_available"], *c.total) << c.name;
    }
    EXPECT_EQ(digest["top_urls"].get<std::vector<std::string>>(), c.top_urls) << c.name;
    EXPECT_FALSE(digest.contains("primary_payload")) << c.name;
  }
  // The same rows from a built-in tool's name get the generic digest.
  EXPECT_TRUE(build_tool_result_digest("lookup", j("{}"),
                                       mcp_result(j(R"({"results": [{"title": "T", "url": "u"}]})")))
                  .contains("preview"));
}

}  // namespace
}  // namespace ostrel::tools
