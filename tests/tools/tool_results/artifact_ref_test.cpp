// Artifact references: computed from request id, step and call id, path-safe,
// and one-to-one even when cleaning two ids gives the same text.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tools/tool_results/artifact_folder.hpp"

namespace ostrel::tools {
namespace {

// The ranges are spelled out so that the answer does not depend on the locale, as isalnum would.
bool only_safe_characters(const std::string& text) {
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// A reference is "tr_", the request id, the step and the call id, joined by underscores. The
// second step is the largest 32-bit value.
TEST(ArtifactRef, SafeIdsStayAsTheyAre) {
  EXPECT_EQ(artifact_ref_for("abc", 0, "call_1"), "tr_abc_0_call_1");
  EXPECT_EQ(artifact_ref_for("3f2b-9c", 4294967295u, "toolu_01AbC"), "tr_3f2b-9c_4294967295_toolu_01AbC");
}

// Characters outside the allowed set become underscores and outer underscores are dropped; an id
// of which nothing remains is called "item".
TEST(ArtifactRef, CleanedIdsKeepTheirCleanTextAndGainAHashOfTheRawText) {
  struct Case {
    std::string request_id, call_id, clean_request, clean_call;
  };
  for (const auto& c : std::vector<Case>{{"r:1", "call/7", "r_1", "call_7"},
                                         {"abc", "", "abc", "item"},
                                         {"abc", "__x__", "abc", "x"},
                                         {"abc", "рыба", "abc", "item"},
                                         {"abc", "../..", "abc", "item"}}) {
    const std::string ref = artifact_ref_for(c.request_id, 3, c.call_id);
    EXPECT_TRUE(ref.starts_with(artifact_ref_request_prefix(c.request_id) + "3_" + c.clean_call + "_")) << ref;
    EXPECT_TRUE(artifact_ref_request_prefix(c.request_id).starts_with("tr_" + c.clean_request)) << ref;
    // Each id changed by cleaning adds 9 characters. "r:1" with "call/7" cleans to
    // tr_r_1_3_call_7, 15 characters, so the reference has 15 + 18 = 33.
    EXPECT_EQ(ref.size(), artifact_ref_for(c.clean_request, 3, c.clean_call).size() +
                              (c.request_id == c.clean_request ? 0 : 9) + 9)
        << ref;
    EXPECT_TRUE(only_safe_characters(ref)) << ref;
    EXPECT_EQ(ref, artifact_ref_for(c.request_id, 3, c.call_id)) << "stable";
  }
}

TEST(ArtifactRef, IdsThatCleanToTheSameTextGetTheirOwnFolders) {
  // Takes the segment produced for "call.1" and uses it as a call id of its own.
  const std::string hashed = artifact_ref_segment("call.1");
  // A safe id written like another id's hashed segment is hashed as well.
  const std::vector<std::string> calls = {"call.1", "call:1", "call_1", "call 1", "", "item", "x", "__x__", hashed};
  std::set<std::string> refs;
  for (const auto& call : calls) refs.insert(artifact_ref_for("r1", 1, call));
  // A set drops duplicates, so equal sizes mean that no two ids share a reference.
  EXPECT_EQ(refs.size(), calls.size());
  EXPECT_NE(artifact_ref_for("r.1", 1, "c"), artifact_ref_for("r:1", 1, "c"));
}

TEST(ArtifactRef, TheRequestPrefixOpensEveryReferenceOfItsRequestOnly) {
  for (std::string request : {"r1", "r:1", "3f2b-9c", ""}) {
    EXPECT_TRUE(artifact_ref_for(request, 7, "c/1").starts_with(artifact_ref_request_prefix(request))) << request;
  }
  EXPECT_FALSE(artifact_ref_for("r.1", 7, "c").starts_with(artifact_ref_request_prefix("r:1")));
  // The prefix ends with the separator, so "tr_r1_" does not match "tr_r12_1_c".
  EXPECT_FALSE(artifact_ref_for("r12", 1, "c").starts_with(artifact_ref_request_prefix("r1")));
}

}  // namespace
}  // namespace ostrel::tools
