// The sections the system adds to the final answer: search traceability from
// the turn's metric units, image destinations and the generated images section.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "evidence/answer_sections.hpp"
#include "runtime/path_handles.hpp"
#include "support/temp_home.hpp"

namespace ostrel::evidence {
namespace {

using tools::ArtifactMetricUnit;
using tools::MetricUnitKind;

// A unit without a query is listed under its tool name, so web_search shows up in the expected
// lines below.
ArtifactMetricUnit summary(std::optional<std::string> query, infra::OrderedJson metrics) {
  return {.metric_kind = MetricUnitKind::search_summary, .tool_name = "web_search", .query = std::move(query),
          .metrics = std::move(metrics)};
}

ArtifactMetricUnit overlap(infra::OrderedJson metrics) {
  return {.metric_kind = MetricUnitKind::search_overlap, .tool_name = "patent_search", .metrics = std::move(metrics)};
}

// A std::string and not a char array, so that literals can be joined to it with + when the
// expected text is built.
const std::string kNoteEn =
    "The following counts are system-generated from persisted search runs. Labels such as `[SS1]` and `[SO1]` are "
    "local trace keys within this answer.";

// Three conditions must hold together: a visibility that allows an appendix, two summary units or
// one overlap unit, and an answer with a heading, a trigger word or at least 900 characters.
TEST(SearchTraceability, AppearsOnlyWhenVisibilityUnitsAndAnswerAllAskForIt) {
  const std::vector<ArtifactMetricUnit> two = {summary("a", {{"matched_total", 3}}), summary("b", {{"matched_total", 4}})};
  const std::vector<ArtifactMetricUnit> one = {summary("a", {{"matched_total", 3}})};
  const std::vector<ArtifactMetricUnit> one_overlap = {overlap({{"n_k", 1}})};
  // Has no heading and no trigger word, so its length alone decides.
  const std::string long_answer(900, 'x');
  struct Case {
    const char* name;
    std::string answer;
    std::string visibility;
    std::vector<ArtifactMetricUnit> units;
    bool appended;
  };
  // Each case that appends nothing breaks one condition and meets the other two, so a failure
  // points at the condition concerned.
  const std::vector<Case> cases = {
      {"report heading", "## Findings\nok", "user_appendix", two, true},
      {"answer_appendix any case", "A REPORT.", " Answer_Appendix ", two, true},
      {"one overlap unit is enough", "search statistics below", "user_appendix", one_overlap, true},
      {"900 characters alone", long_answer, "user_appendix", two, true},
      {"899 characters are not", std::string(899, 'x'), "user_appendix", two, false},
      {"Chinese trigger word", "召回率很高", "user_appendix", two, true},
      {"one summary unit alone", "## Findings", "user_appendix", one, false},
      {"short plain answer", "All done.", "user_appendix", two, false},
      {"internal only", "## Findings", "internal_only", two, false},
      {"no units", "## Findings", "user_appendix", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = append_search_traceability_section(c.answer, c.visibility, c.units, "en");
    EXPECT_EQ(out != c.answer, c.appended);
    if (c.appended) {
      EXPECT_TRUE(out.starts_with(c.answer + "\n\n"));
    }
  }
}

TEST(SearchTraceability, EnglishLinesWithCountsQueriesAndOverlapEstimates) {
  const std::string long_query(100, 'q');
  // The third unit covers odd counts: -5 is shown as 0, total_count stands in for total_available,
  // and the text "many" is left out because it is no number. The fourth has no counts, so its line
  // ends after the query, cut from 100 to 80 characters plus dots.
  const std::vector<ArtifactMetricUnit> units = {
      summary("solar cells", {{"matched_total", 120}, {"returned_count", 10}, {"total_available", 500}}),
      overlap({{"n_k", 40}, {"n_s", 30.9}, {"chapman_estimate", 99.456}, {"recall_estimate", 0.123456}}),
      summary(std::nullopt, {{"returned_count", -5}, {"total_count", 7}, {"matched_total", "many"}}),
      summary(long_query, infra::OrderedJson::object()),
  };
  const std::string out = append_search_traceability_section("## Report", "user_appendix", units, "en-US");
  const std::string expected = "## Report\n\n## Search Traceability\n\n" + kNoteEn +
                               "\n\n"
                               "- [SS1] Query: \"solar cells\" | Matched: 120 | Returned: 10 | Total available: 500\n"
                               "- [SS2] Query: \"web_search\" | Returned: 0 | Total available: 7\n"
                               "- [SS3] Query: \"" + std::string(80, 'q') + "...\"\n"
                               "- [SO1] Overlap estimate: Pool A: 40 | Pool B: 30 | Overlap: ? | Chapman: 99.46 | Recall: 0.1235";
  EXPECT_EQ(out, expected);
}

TEST(SearchTraceability, ChineseFromLanguageCodeOrFromTheAnswersWords) {
  const std::vector<ArtifactMetricUnit> units = {summary("电池", {{"matched_total", 2}}), overlap({{"n_k", 1}, {"n_s", 2}, {"n_ks", 1}})};
  // The overlap has no estimates, so the line stops after the three counts: a missing estimate is
  // dropped, while a missing count would show as a question mark in the English line above.
  const std::string tail =
      "## 检索统计\n\n以下统计由系统根据持久化检索结果自动生成；每行对应一次检索批次，标签如 `[SS1]` / `[SO1]` "
      "仅为本回答内的追溯编号。\n\n- [SS1] 检索词：\"电池\"；命中总量 2\n- [SO1] 重叠估计：样本池A 1；样本池B 2；交集 1";
  EXPECT_EQ(append_search_traceability_section("检索报告", "user_appendix", units, "cn"), "检索报告\n\n" + tail);
  // This answer holds no Chinese, so the code alone selects the language, with outer spaces and
  // case ignored.
  EXPECT_EQ(append_search_traceability_section("## R", "user_appendix", units, " ZH-cn"), "## R\n\n" + tail);
}

// Owns a folder on disk and a session state that points into it; the destructor removes the
// folder, also when a test stops early.
struct ImageSession {
  // A folder of its own: tests of several trees may run at once on one machine.
  std::filesystem::path root = test::make_temp_dir("ostrel-answer-sections-");
  runtime::SessionState state;

  ImageSession() {
    std::filesystem::create_directories(root / "tool" / "abc");
    runtime::register_path_handle(state, "@session",
                                  {.resolved_path = root, .kind = runtime::PathHandleKind::session, .readable = true, .writable = true});
    // The tool folder lies inside the session root, which is what allows a @tool:abc path to be
    // written as @session/tool/abc.
    runtime::register_path_handle(state, "@tool:abc",
                                  {.resolved_path = root / "tool" / "abc", .kind = runtime::PathHandleKind::tool_output, .readable = true});
    add_asset("@image:cat", "/w/cat.png");
    add_asset("@image:dog", "/w/dog.png");
    add_asset("@image:twin", "/w/t1.png");
    // The map key differs, but the trimmed image_ref is that of the asset above. Two assets with
    // different sources now claim the name twin.
    state.image_assets["second twin"] = {.image_ref = " @image:twin ", .original_source = "/w/t2.png"};
  }
  ~ImageSession() { std::filesystem::remove_all(root); }
  void add_asset(const std::string& ref, const std::string& source) {
    state.image_assets[ref] = {.image_ref = ref, .original_source = source};
  }
};

TEST(ImageDestinations, SessionImagesBareNamesAndToolHandles) {
  ImageSession session;
  // A bare name is replaced only if exactly one asset claims it. A tool handle must be registered,
  // so @tool:gone stays, but the file need not exist: out.png is never created. Titles and angle
  // brackets are carried over.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"![x](@image:cat)", "![x](@image:cat)"},
      {"![x](cat)", "![x](@image:cat)"},
      {"![x](twin)", "![x](twin)"},  // two assets claim the name
      {"![x](bird)", "![x](bird)"},
      {"![chart](@tool:abc/out.png)", "![chart](@session/tool/abc/out.png)"},
      {"![chart](@tool:abc/out.png \"Title\")", "![chart](@session/tool/abc/out.png \"Title\")"},
      {"![chart](<@tool:abc/my plot.png> \"T\")", "![chart](<@session/tool/abc/my plot.png> \"T\")"},
      {"![c](@tool:gone/out.png)", "![c](@tool:gone/out.png)"},
      {"![c](https://e.com/a.png)", "![c](https://e.com/a.png)"},
      {"![c](img/a.png)", "![c](img/a.png)"},
      {"![c]()", "![c]()"},
      {"see ![a](cat) and ![b](dog) end", "see ![a](@image:cat) and ![b](@image:dog) end"},
      // Code stays as written.
      {"Write `![a](cat)`:\n\n```\n![b](dog)\n```", "Write `![a](cat)`:\n\n```\n![b](dog)\n```"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(rewrite_markdown_image_destinations(in, session.state), out);
  }
}

TEST(GeneratedImages, UnshownImageOutputsAreAppendedOnce) {
  ImageSession session;
  const std::string shown_ref = "@session/plots/a.png";
  std::filesystem::create_directories(session.root / "plots");
  // The absolute form of shown_ref: @session resolves to root, so both name the same file and the
  // image counts as shown.
  const std::string under_session = (session.root / "plots" / "a.png").string();
  struct Case {
    const char* name;
    std::string answer;
    std::vector<std::string> outputs;
    std::string language;
    std::string expected;
  };
  // In the first case the second output equals the first once trimmed, and the last two are no
  // images, so one image is added. The extension is matched in any case, and underscores and
  // hyphens become spaces in the alt text. A path under the sources heading does not count as
  // shown. An empty answer gets no blank lines before the section.
  const std::vector<Case> cases = {
      {"appended with a readable alt", "Done.  \n", {"/w/plot_final-rev.PNG", " /w/plot_final-rev.PNG", "/w/data.csv", "/w/noext"},
       "en", "Done.\n\n## Generated Images\n\n![plot final rev](/w/plot_final-rev.PNG)"},
      {"mentioned in the body", "See /w/p.png", {"/w/p.png"}, "en", "See /w/p.png"},
      {"mentioned only under the sources heading", "Body\n## Sources\n/w/p.png", {"/w/p.png"}, "cn",
       "Body\n## Sources\n/w/p.png\n\n## 生成图片\n\n![p](/w/p.png)"},
      {"shown through its session reference", "![a](" + shown_ref + ")", {under_session}, "en", "![a](" + shown_ref + ")"},
      {"shown as a session image", "![c](@image:cat)", {"/w/cat.png"}, "en", "![c](@image:cat)"},
      {"spaces need angle brackets", "", {"/w/my plot.svg"}, "ja", "## 生成画像\n\n![my plot](</w/my plot.svg>)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(append_generated_images_section(c.answer, c.outputs, &session.state, c.language), c.expected);
  }
  // The session may be null: references cannot be resolved then, but the output is still appended.
  EXPECT_EQ(append_generated_images_section("x", {"/w/cat.png"}, nullptr, "zh"), "x\n\n## 生成图片\n\n![cat](/w/cat.png)");
}

}  // namespace
}  // namespace ostrel::evidence
