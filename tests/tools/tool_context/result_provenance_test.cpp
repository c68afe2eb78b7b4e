// The provenance of files and charts a call produced, and its small helpers.
#include <gtest/gtest.h>

#include "tools/tool_context/result_provenance.hpp"
#include "tools/tool_context/result_summary.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// The provenance the step adds to `summary`, or null.
Json provenance_of(std::string_view tool, const Json& arguments, const Json& result, Json summary = Json::object()) {
  // The summary parameter is a copy, so the step can change it without touching the caller's table
  // entry.
  add_result_provenance(summary, tool, arguments, result);
  return summary.contains("provenance") ? summary["provenance"] : Json();
}

// A python or exec call gets provenance when its action is run and the summary shows output; a
// files call gets it when it writes a Python chart script with literal data. Other calls must
// leave the summary without one.
TEST(ResultProvenance, RecordsEachProducingCall) {
  // Meets both conditions for a literal chart script: it names a plotting library and holds its
  // data as a bracketed list. It also reads no outside data.
  const std::string chart = "import matplotlib.pyplot as plt\nx = [1, 2]\nplt.plot(x)\n";
  struct Case {
    std::string what;
    std::string tool;
    Json arguments;
    Json result;
    // The summary as it stands before the step runs. Output counts, image refs and declared
    // lineage are taken from here, not from the raw result.
    Json summary;
    // Null means that no provenance may be added.
    Json provenance;
  };
  // Declared lineage changes the shape of the record. With input_artifact_refs of "tr_a", a blank
  // and 3, the usable "tr_a" goes into upstream_sources, and data_binding and limitations
  // disappear. Without lineage a python run is marked undeclared. A total_outputs of 0 is final
  // against the outputs count, 4 in the exec case, yet image refs or a non-blank output path still
  // show that something was produced. A script_ref or path missing from the arguments may be taken
  // from the result.
  const std::vector<Case> cases = {
      {"python run without lineage", "python", Json{{"action", "Run"}, {"script_ref", " s.py "}}, Json::object(),
       Json{{"total_outputs", 2}},
       Json{{"generated_by", "python.run"},
            {"direct_inputs", {{"script_ref", "s.py"}}},
            {"data_binding", "undeclared"},
            {"limitations", {"no_declared_structured_input"}}}},
      {"python run with declared input", "python", Json{{"action", "run"}, {"output_dir_ref", "@out"}},
       Json{{"script_ref", "r.py"}}, Json{{"total_outputs", 1}, {"input_artifact_refs", {"tr_a", " ", 3}}},
       Json{{"generated_by", "python.run"},
            {"direct_inputs", {{"script_ref", "r.py"}, {"output_dir_ref", "@out"}}},
            {"upstream_sources", {{"input_artifact_refs", {"tr_a"}}}}}},
      {"python run with no outputs", "python", Json{{"action", "run"}}, Json::object(), Json{{"total_outputs", 0}},
       Json()},
      {"python run with images only", "python", Json(), Json{{"action", "run"}},
       Json{{"total_outputs", 0}, {"image_refs", {"@i/1", "@i/2"}}, {"first_image_ref", " @i/1 "}},
       Json{{"generated_by", "python.run"},
            {"generated_refs", {{"first_image_ref", "@i/1"}, {"image_refs", {"@i/1", "@i/2"}}}},
            {"data_binding", "undeclared"},
            {"limitations", {"no_declared_structured_input"}}}},
      {"exec run: a 0 total is not overridden by outputs", "exec", Json{{"action", "run"}}, Json::object(),
       Json{{"total_outputs", 0}, {"outputs", 4}}, Json()},
      {"exec run with output paths", "EXEC", Json{{"action", "run"}, {"command", " make plot "}}, Json::object(),
       Json{{"total_outputs", 0}, {"output_paths", {" ", "out/p.png"}}, {"derived_from_refs", {"tr_x"}}},
       Json{{"generated_by", "exec.run"},
            {"direct_inputs", {{"command", "make plot"}}},
            {"upstream_sources", {{"derived_from_refs", {"tr_x"}}}}}},
      {"exec start", "exec", Json{{"action", "start"}}, Json::object(), Json{{"total_outputs", 1}}, Json()},
      {"chart script with literals", "files", Json{{"action", "write"}, {"path_ref", "@w/plot.PY"}, {"content", chart}},
       Json::object(), Json::object(),
       Json{{"generated_by", "files.write"},
            {"direct_inputs", {{"path_ref", "@w/plot.PY"}, {"input_kind", "inline_content"}}},
            {"data_binding", "script_literal"},
            {"limitations", {"no_declared_structured_input", "script_contains_literal_chart_data"}}}},
      {"script reference from the result", "files", Json{{"action", "write"}, {"content", chart}},
       Json{{"display_ref", " "}, {"path", "w/c.py"}}, Json::object(),
       Json{{"generated_by", "files.write"},
            {"direct_inputs", {{"path_ref", "w/c.py"}, {"input_kind", "inline_content"}}},
            {"data_binding", "script_literal"},
            {"limitations", {"no_declared_structured_input", "script_contains_literal_chart_data"}}}},
      {"script reading its data", "files",
       Json{{"action", "write"}, {"path_ref", "p.py"}, {"content", "import pandas\nimport matplotlib\nd = pd.read_csv(f)"}},
       Json::object(), Json::object(), Json()},
      {"text file", "files", Json{{"action", "write"}, {"path_ref", "p.txt"}, {"content", chart}}, Json::object(),
       Json::object(), Json()},
      {"files read", "files", Json{{"action", "read"}, {"path_ref", "p.py"}, {"content", chart}}, Json::object(),
       Json::object(), Json()},
      {"no action", "python", Json(), Json::object(), Json{{"total_outputs", 1}}, Json()},
      {"other tool", "python_run", Json{{"action", "run"}}, Json::object(), Json{{"total_outputs", 1}}, Json()},
  };
  for (const auto& c : cases) EXPECT_EQ(provenance_of(c.tool, c.arguments, c.result, c.summary), c.provenance) << c.what;
}

// Whatever is already under provenance wins, even a string or a number. Both calls are python runs
// with one output, so they would have gained a new record had the member been absent.
TEST(ResultProvenance, AnExistingProvenanceIsKept) {
  const Json summary{{"total_outputs", 1}, {"provenance", "earlier"}};
  EXPECT_EQ(provenance_of("python", Json{{"action", "run"}}, Json::object(), summary), "earlier");
  // Here the earlier value arrives through the result's own result_summary, from which
  // build_result_summary starts.
  Json result{{"action", "run"}, {"total_outputs", 1}, {"result_summary", {{"provenance", 7}}}};
  EXPECT_EQ(build_result_summary("python", Json(), result).value()["provenance"], 7);
}

// Guards the order of steps inside build_result_summary. The raw result has neither
// first_image_ref nor the plural input_artifact_refs; both are filled into the summary by other
// steps. If provenance were added before them, it would find no output or lineage.
TEST(ResultProvenance, ThePythonRunSeesTheFamilyFieldsAndLineage) {
  const Json result{{"action", "run"}, {"image_refs", {"@img/1"}}, {"input_artifact_ref", "tr_r_1_c"}};
  const auto summary = build_result_summary("python", Json(), result).value();
  EXPECT_EQ(summary["provenance"],
            (Json{{"generated_by", "python.run"},
                  {"generated_refs", {{"first_image_ref", "@img/1"}, {"image_refs", {"@img/1"}}}},
                  {"upstream_sources", {{"input_artifact_refs", {"tr_r_1_c"}}}}}));
}

TEST(ProvenanceHelpers, TrimDeduplicateAndRecognise) {
  std::vector<std::string> list;
  // The first " a " is stored trimmed, so the plain "a" after it is a duplicate. Blank texts are
  // skipped, and "A" is kept because the comparison respects case.
  for (auto text : {" a ", "a", "", "  ", "A", "b"}) append_unique_string(list, text);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "A", "b"}));

  Json object{{"k", "old"}};
  // Neither a missing nor a blank value may erase what is already stored; a usable one replaces
  // it, trimmed.
  insert_optional_string_field(object, "k", std::nullopt);
  insert_optional_string_field(object, "k", std::string(" "));
  EXPECT_EQ(object["k"], "old");
  insert_optional_string_field(object, "k", std::string(" new "));
  EXPECT_EQ(object["k"], "new");

  const Json mixed{" x ", 1, "", "y"};
  EXPECT_EQ(string_array_from_value(&mixed), (std::vector<std::string>{"x", "y"}));
  // Parentheses make this a JSON string, while the braces used for mixed build an array. A lone
  // string is not taken as a list of one, and a null pointer is accepted as an absent list.
  const Json text("x");
  EXPECT_TRUE(string_array_from_value(&text).empty());
  EXPECT_TRUE(string_array_from_value(nullptr).empty());

  // The suffix test trims and ignores case, and does not ask for a name before the dot.
  EXPECT_TRUE(looks_like_python_ref(" .py "));
  EXPECT_TRUE(looks_like_python_ref("a/B.Py"));
  EXPECT_FALSE(looks_like_python_ref("a.pyc"));

  // The library name may stand in a comment, since the text is searched and not parsed as Python.
  EXPECT_TRUE(looks_like_chart_script_literal("# plotly\nvals=[3]"));
  EXPECT_TRUE(looks_like_chart_script_literal("import seaborn\nt = np.array([1])"));
  // No bracketed list appears here, yet the table call with cellText is enough as a sign of data.
  // PLT in capitals shows that case is ignored.
  EXPECT_TRUE(looks_like_chart_script_literal("ax.table(cellText=rows)  # PLT.show"));
  // Each of these two has one half of the pattern: a literal list without a plotting library, then
  // a library with data that is computed by range.
  EXPECT_FALSE(looks_like_chart_script_literal("x = [1]"));
  EXPECT_FALSE(looks_like_chart_script_literal("import matplotlib\nx = list(range(3))"));

  // Presence is judged by a non-empty array alone, so a list holding just null counts. An empty
  // array or a bare string does not, and a null pointer means no summary to look at.
  const Json lineage{{"derived_from_refs", {nullptr}}};
  const Json empty_lists{{"source_artifact_refs", Json::array()}, {"input_artifact_refs", "tr"}};
  EXPECT_TRUE(declared_lineage_present(&lineage));
  EXPECT_FALSE(declared_lineage_present(&empty_lists));
  EXPECT_FALSE(declared_lineage_present(nullptr));
}

}  // namespace
}  // namespace ostrel::tools
