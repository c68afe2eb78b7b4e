// Lineage lists and the lineage fields of a result summary.
#include <gtest/gtest.h>

#include "tools/digests/normalisers/lineage_summary.hpp"
#include "tools/tool_lineage.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;
using Refs = std::vector<std::string>;

// The values are copied into a vector that does not grow once the pointers into it are taken, so
// those pointers stay valid through the call. The result holds strings of its own and may outlive
// both vectors.
Refs collect(std::initializer_list<Json> values, LineageLimit limit = std::nullopt) {
  std::vector<Json> owned(values);
  std::vector<const Json*> pointers;
  for (const auto& value : owned) pointers.push_back(&value);
  return collect_lineage_refs(pointers, limit);
}

TEST(LineageLists, PushCollectAndMerge) {
  Refs list;
  // Of the eight inputs two survive. Spaces are trimmed before the duplicate check, so the second
  // tr_a adds nothing, while TR_A stays because refs compare with case. The words null and none
  // are dropped in any case, as is blank text.
  for (auto text : {"  tr_a  ", "tr_a", "TR_A", "null", "NONE", "None", "", "   "}) push_unique_lineage_ref(list, text);
  EXPECT_EQ(list, (Refs{"tr_a", "TR_A"}));

  EXPECT_EQ(collect({Json("tr_a, tr_b,,tr_a")}), (Refs{"tr_a", "tr_b"}));
  // Only strings count, both inside an array and at the top level: the 3, the null, the 5 and the
  // empty object are skipped without an error.
  EXPECT_EQ(collect({Json::array({"tr_a", 3, nullptr, "tr_b"}), Json(5), Json::object()}), (Refs{"tr_a", "tr_b"}));

  Json many = Json::array();
  for (int i = 0; i < 14; ++i) many.push_back("r" + std::to_string(i));
  // The refs run from r0 to r13, so a limit of 12 is reached at r11. The second value, late, then
  // finds no room.
  const auto bounded = collect({many, Json("late")}, 12);
  EXPECT_EQ(bounded.size(), 12u);
  EXPECT_EQ(bounded.back(), "r11");

  Json object{{"refs", "a, b"}};
  merge_lineage_array_field(object, "refs", Refs{});
  EXPECT_EQ(object["refs"], "a, b") << "an empty merge leaves the string";
  // The stored string is split first, giving a and b; b is then a duplicate and c is appended. The
  // field changes from a string to an array.
  merge_lineage_array_field(object, "refs", Refs{"b", "c"});
  EXPECT_EQ(object["refs"], Json::array({"a", "b", "c"}));
  // The limit covers the whole list, not just the additions: three refs are already there, so d
  // fits and e does not.
  merge_lineage_array_field(object, "refs", Refs{"d", "e"}, 4);
  EXPECT_EQ(object["refs"], Json::array({"a", "b", "c", "d"}));

  const std::string_view keys[] = {"x_refs", "x_ref"};
  const Json holder{{"x_ref", "p"}, {"x_refs", {"q", "p"}}};
  // The order of the keys decides the order of the refs. x_refs is listed first and gives q and p,
  // and the p under x_ref is then a duplicate; reading x_ref first would give p, q.
  EXPECT_EQ(collect_lineage_refs_from_value_object(&holder, keys), (Refs{"q", "p"}));
  EXPECT_TRUE(collect_lineage_refs_from_value_object(nullptr, keys).empty());
}

TEST(LineageSummary, GathersFromSummaryResultAndArguments) {
  struct Case {
    std::string what;
    std::string tool;
    Json summary;
    Json arguments;
    Json result;
    Json merged;
  };
  // Sources are read in the order summary, result, arguments: tr_0 from the result comes before
  // tr_1 and tr_2, split from the argument string. A summary that already has source_artifact_refs
  // gains no refs from the arguments. Tool and action names match in any case, but a leading space
  // in the tool name prevents the match.
  const std::vector<Case> cases = {
      {"singular summary key then result", "python", Json{{"source_artifact_ref", "x"}}, Json(),
       Json{{"source_artifact_refs", {"y"}}},
       Json{{"source_artifact_ref", "x"}, {"source_artifact_refs", {"x", "y"}}}},
      {"existing summary list kept alone", "python", Json{{"source_artifact_refs", "x"}}, Json{{"source_artifact_ref", "z"}},
       Json::object(), Json{{"source_artifact_refs", "x"}}},
      {"upstream becomes source", "exec", Json{{"upstream_artifact_refs", {"u1", "u2"}}}, Json(), Json::object(),
       Json{{"upstream_artifact_refs", {"u1", "u2"}}, {"source_artifact_refs", {"u1", "u2"}}}},
      {"input and derived groups", "exec", Json::object(),
       Json{{"input_artifact_ref", "@session/in.csv"}, {"derived_from", "tr_1, tr_2"}},
       Json{{"derived_from_ref", "tr_0"}},
       Json{{"input_artifact_refs", {"@session/in.csv"}}, {"derived_from_refs", {"tr_0", "tr_1", "tr_2"}}}},
      {"materialize adds the artifact and wins over declared confidence", "Files", Json::object(),
       Json{{"action", "MATERIALIZE"}, {"artifact_ref", " tr_9 "}, {"source_artifact_refs", {"tr_8"}},
            {"lineage_confidence", "explicit"}},
       Json::object(),
       Json{{"source_artifact_refs", {"tr_8", "tr_9"}}, {"lineage_confidence", "inferred_from_materialize"}}},
      {"materialize without artifact leaves confidence to the declared one", "files", Json::object(),
       Json{{"action", "materialize"}, {"lineage_confidence", " explicit "}}, Json{{"artifact_ref", " "}},
       Json{{"lineage_confidence", "explicit"}}},
      {"result read always infers", "tool_result_read", Json::object(), Json(), Json::object(),
       Json{{"lineage_confidence", "inferred_from_read"}}},
      {"result read with artifact", "tool_result_read", Json::object(), Json(), Json{{"artifact_ref", "tr_5"}},
       Json{{"source_artifact_refs", {"tr_5"}}, {"lineage_confidence", "inferred_from_read"}}},
      {"result read keeps an earlier confidence", "tool_result_read", Json{{"lineage_confidence", "explicit"}},
       Json{{"artifact_ref", "tr_5"}}, Json::object(),
       Json{{"lineage_confidence", "explicit"}, {"source_artifact_refs", {"tr_5"}}}},
      {"tool names are not trimmed", " tool_result_read", Json::object(), Json(), Json::object(), Json::object()},
      {"result confidence before arguments", "python", Json::object(), Json{{"lineage_confidence", "args"}},
       Json{{"lineage_confidence", "result"}}, Json{{"lineage_confidence", "result"}}},
      {"null confidence is kept", "python", Json{{"lineage_confidence", nullptr}}, Json{{"lineage_confidence", "args"}},
       Json::object(), Json{{"lineage_confidence", nullptr}}},
  };
  for (const auto& c : cases) {
    // The merge edits its first argument in place, so it works on a copy and the table stays
    // const. The comparison covers the whole object, so an unexpected extra field fails too.
    Json summary = c.summary;
    merge_lineage_summary_fields(summary, c.tool, c.arguments, c.result);
    EXPECT_EQ(summary, c.merged) << c.what;
  }
}

}  // namespace
}  // namespace ostrel::tools
