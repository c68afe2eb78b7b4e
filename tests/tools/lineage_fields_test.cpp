// Lineage arguments read beside a tool's own arguments and copied into its result.
#include <gtest/gtest.h>

#include "tools/lineage_fields.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// Runs the two steps as a tool would: read the lineage from the arguments, then merge it into the
// result. The result is taken by value, so each call changes its own copy.
Json attached(const Json& arguments, Json result = Json{{"ok", true}}) {
  auto lineage = read_tool_lineage_args(arguments);
  EXPECT_TRUE(lineage) << lineage.error();
  attach_tool_lineage_fields(result, *lineage);
  return result;
}

// Blank text, the words null and NONE in either case, empty list parts, a JSON null and a number
// all count as nothing declared. The text summary must then stay text and not become an object.
TEST(LineageFields, NothingDeclaredLeavesTheResultUntouched) {
  for (const Json& arguments : {Json{{"path", "a.txt"}}, Json{{"lineage_confidence", "   "}},
                                Json{{"source_artifact_refs", " null , NONE, "}, {"derived_from", nullptr}},
                                Json{{"input_artifact_refs", 7}}})
    EXPECT_EQ(attached(arguments, Json{{"ok", true}, {"result_summary", "text"}}),
              (Json{{"ok", true}, {"result_summary", "text"}}))
        << arguments;
}

// The source group fills in order: the plural list gives c and a and skips the number 3, the
// singular text adds only b, and the upstream ref adds u. In the derived group derived_from_ref
// comes before derived_from, which gives d1, d2.
TEST(LineageFields, GroupsAreReadPluralFirstWithoutRepeatsAndCopiedIntoTheSummary) {
  const Json result = attached(Json{{"source_artifact_ref", " a , b ,a"},
                                    {"source_artifact_refs", {"c", "a", 3}},
                                    {"upstream_artifact_ref", "u"},
                                    {"input_artifact_ref", "in1"},
                                    {"derived_from", {"d2"}},
                                    {"derived_from_ref", "d1"},
                                    {"lineage_confidence", " high "}},
                               Json{{"ok", true}, {"result_summary", "plain"}});
  const Json lineage{{"source_artifact_refs", {"c", "a", "b", "u"}},
                     {"input_artifact_refs", {"in1"}},
                     {"derived_from_refs", {"d1", "d2"}},
                     {"lineage_confidence", "high"}};
  Json expected = lineage;
  expected["ok"] = true;
  // A summary that was plain text is replaced by an object that holds just the lineage.
  expected["result_summary"] = lineage;
  EXPECT_EQ(result, expected);
}

// The result and its summary are merged separately, each with what it already holds. The stored
// text "x, y" is split into a list before z is added, and of twenty refs r0 to r11 remain.
TEST(LineageFields, ExistingValuesComeFirstListsStopAtTwelveAndAStoredConfidenceStays) {
  Json many = Json::array();
  for (int i = 0; i < 20; ++i) many.push_back("r" + std::to_string(i));
  const Json result = attached(Json{{"derived_from_refs", "z"}, {"source_artifact_refs", many},
                                    {"lineage_confidence", std::string(200, 'c')}},
                               Json{{"derived_from_refs", "x, y"}, {"lineage_confidence", ""},
                                    {"result_summary", Json::object()}});
  EXPECT_EQ(result["derived_from_refs"], Json::array({"x", "y", "z"}));
  EXPECT_EQ(result["source_artifact_refs"].size(), 12u);
  EXPECT_EQ(result["source_artifact_refs"][11], "r11");
  EXPECT_EQ(result["lineage_confidence"], "") << "a string already there is kept";
  // The summary had no confidence yet, so it receives the declared one, cut from 200 to 120
  // characters.
  EXPECT_EQ(result["result_summary"]["lineage_confidence"], std::string(120, 'c'));
  EXPECT_EQ(result["result_summary"]["derived_from_refs"], Json::array({"z"}));
}

// A number as confidence is an error, while null counts as absent. A wrong type in a ref field is
// just ignored.
TEST(LineageFields, AConfidenceThatIsNotTextFailsTheRead) {
  EXPECT_FALSE(read_tool_lineage_args(Json{{"lineage_confidence", 0.9}}));
  EXPECT_TRUE(read_tool_lineage_args(Json{{"lineage_confidence", nullptr}, {"derived_from", 5}}));
}

}  // namespace
}  // namespace ostrel::tools
