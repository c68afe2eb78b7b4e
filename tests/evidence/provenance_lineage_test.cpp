// Lineage of tool outputs in summary lines, the source integrity note, and
// lines that assert search statistics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evidence/provenance_lineage.hpp"
#include "evidence/search_statistic_assertions.hpp"

namespace ostrel::evidence {
namespace {

// A key counts only where a whole name starts, so my_source_artifact_ref does not match, yet the
// scan goes on and finds a real assignment later in the line. Lineage detection then depends on
// what the value looks like, not just on the key being present.
TEST(ProvenanceLineage, AssignmentValuesAndLineageRefs) {
  struct Value {
    const char* line;
    const char* key;
    // The views point into string literals, so they stay valid for the whole test.
    std::optional<std::string_view> expected;
  };
  // Quotes, backticks and an opening bracket are taken off, and the value ends at a comma,
  // semicolon, bar or blank. In the first line "[tr_req-1_2_call3, x]" therefore gives only the
  // first entry. A quoted value of blanks counts as empty, and the next assignment of the key is
  // tried. Just one separator is consumed, so ":=x" leaves "=x".
  const std::vector<Value> values = {
      {"tool=files status=ok source_artifact_refs=[tr_req-1_2_call3, x]", "source_artifact_refs", "tr_req-1_2_call3"},
      {"my_source_artifact_ref=a.csv", "source_artifact_ref", std::nullopt},
      {"my_source_artifact_ref=a.csv source_artifact_ref=b.csv", "source_artifact_ref", "b.csv"},
      {"SOURCE_ARTIFACT_REF: `@session/data/x`;rest", "source_artifact_ref", "@session/data/x"},
      {"a|lineage_ref=one|two", "lineage_ref", "one"},
      {"x,lineage_ref=\"q\"", "lineage_ref", "q"},
      {"input_artifact_ref=    ", "input_artifact_ref", std::nullopt},
      {"input_artifact_ref=\"  \" input_artifact_ref=later.json", "input_artifact_ref", "later.json"},
      {"\u3000derived_from=r.tsv", "derived_from", "r.tsv"},
      {"derived_from:=x", "derived_from", "=x"},
  };
  for (const Value& v : values) EXPECT_EQ(provenance_assignment_value(v.line, v.key), v.expected) << v.line;

  struct Line {
    const char* line;
    bool lineage;
  };
  const std::vector<Line> lines = {
      {"artifact_ref=foo", false},
      {"source_artifact_ref: @session/data/x", true},
      {"lineage_ref=none", false},
      {"lineage_ref=NULL", false},
      {"lineage_ref=report.XLSX", true},
      {"input_artifact_ref=", false},
      {"source_artifact_ref=plain lineage_refs=session://s1/tool_results/tr_1", true},
      {"derived_from_refs=@tool:abc", true},
      {"upstream_artifact_ref=tr_req-9_1_c", true},
      {"derived_from=notes.txt", false},
      {"derived_from=stored-artifact-7", true},
  };
  for (const Line& l : lines) EXPECT_EQ(provenance_line_has_derived_artifact_lineage(l.line), l.lineage) << l.line;
}

// The base sentence does not depend on the flags. A single flag must give exactly the text
// produced with none, so the lane sentence cannot appear for an answer that meets only one of the
// two conditions.
TEST(ProvenanceLineage, IntegrityNoteAddsTheLaneSentenceOnlyWithBothFlags) {
  const std::string english = localized_source_integrity_note(AppendixLanguage::English, false, false);
  EXPECT_EQ(english,
            "Source verification notice: some artifacts only have output paths and no verifiable upstream source "
            "record; review the generating script or input artifact before relying on the data boundary.");
  EXPECT_EQ(localized_source_integrity_note(AppendixLanguage::English, true, false), english);
  EXPECT_EQ(localized_source_integrity_note(AppendixLanguage::English, false, true), english);
  EXPECT_EQ(localized_source_integrity_note(AppendixLanguage::English, true, true),
            english + " In mixed-evidence answers, keep patent/paper, public-web, and local/internal-document support "
                      "in separate lanes.");
  // The Chinese sentences are also joined by an ASCII space, as in English, so the separator does
  // not depend on the language.
  EXPECT_EQ(localized_source_integrity_note(AppendixLanguage::Chinese, true, true),
            "来源校验提示：部分产物只有输出路径，未记录可校验的上游来源；请回到生成脚本或输入 artifact 复核数据边界。"
            " 在混合证据回答中，请将专利/论文、公开网页与本地/内部文档支持分开列示。");
  EXPECT_EQ(localized_source_integrity_note(AppendixLanguage::Japanese, false, false),
            "ソース確認メモ: 一部の成果物は出力パスのみで、検証可能な上流ソースが記録されていません。生成スクリプトまたは入力 "
            "artifact でデータ境界を確認してください。");

  // Both a full tag and a bare region code select Chinese.
  EXPECT_EQ(appendix_language("zh-CN"), AppendixLanguage::Chinese);
  EXPECT_EQ(appendix_language("CN"), AppendixLanguage::Chinese);
  EXPECT_EQ(appendix_language("ja"), AppendixLanguage::Japanese);
  EXPECT_EQ(appendix_language("en"), AppendixLanguage::English);
  // English is the fallback: a lone "j" is too little to select Japanese.
  EXPECT_EQ(appendix_language("j"), AppendixLanguage::English);
}

// A line needs both a figure and wording tied to search statistics. "The overall picture is clear"
// has no figure and "返回结果很多" gives no number, so neither counts.
TEST(SearchStatisticAssertions, EnglishAndChineseForms) {
  struct Case {
    const char* line;
    bool assertion;
  };
  // A figure next to a related word is not enough either, as "Total hits: 1,204" shows. The
  // thousands separator is not what rules it out, because "Overall deduped pool: 1,204" is
  // accepted.
  const std::vector<Case> cases = {
      {"The search returned 52 results", true},
      {"matched_total: 1204", true},
      {"returned_count was 17", true},
      {"Overall deduped pool: 1,204", true},
      {"命中约 120 条结果", true},
      {"合计返回 300 条", true},
      {"召回率 85%", true},
      {"recall 85%", true},
      {"Chapman estimate of the overlap = 0.42", true},
      {"found a relevant patent", false},
      {"Total hits: 1,204", false},
      {"The overall picture is clear", false},
      {"返回结果很多", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_search_statistic_assertion_line(c.line), c.assertion) << c.line;
}

}  // namespace
}  // namespace ostrel::evidence
