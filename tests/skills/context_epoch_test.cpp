// Context epoch ids and the two recorders: the id's form, when each records,
// and that a recorded id is never replaced.
#include "skills/context_epoch.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ostrel::skills {
namespace {

// Checks how an epoch id is built from the request id and step, and when the two recorders store
// one in the session. Both return the id they stored, or nothing, and leave the session alone if
// it already holds an id.
TEST(ContextEpoch, IdsAreMadeOfTheRequestIdAndTheStep) {
  // Letters become lower case, each run of other characters becomes one hyphen, and hyphens at the
  // ends go. The cut to 64 comes before the last trim: 63 x's and "-yz" are cut after the hyphen,
  // which is then removed. If nothing is left, "request" stands in.
  const std::pair<std::string, std::string> components[] = {
      {"Req 42/B", "req-42-b"},   {"  --abc--  ", "abc"},          {"", "request"},
      {"日本", "request"},         {"a日本b", "a-b"},                {"A__B", "a-b"},
      {std::string(70, 'x'), std::string(64, 'x')}, {std::string(63, 'x') + "-yz", std::string(63, 'x')},
  };
  for (const auto& [text, expected] : components) EXPECT_EQ(checkpoint_id_component(text), expected) << text;
  EXPECT_EQ(context_epoch_id("Req 42/B", 1), "ctx-req-42-b-step1");
  // Steps count from 1, so 0 gives the same id as 1.
  EXPECT_EQ(context_epoch_id("r1", 0), "ctx-r1-step1");
  EXPECT_EQ(context_epoch_id("r1", 7), "ctx-r1-step7");
}

TEST(ContextEpoch, AProjectionRecordsOnceWhenItLeftSomethingOutOrWasRebuilt) {
  struct Case {
    StepProjectionCounters counters;
    bool reprojected;
    bool records;
  };
  // One counter above zero is enough, and so is a rebuild with all counters at zero.
  const Case cases[] = {
      {{}, false, false},
      {{}, true, true},
      {{.omitted_messages = 1}, false, true},
      {{.lost_tool_pair_count = 1}, false, true},
      {{.compacted_chars = 1}, false, true},
  };
  for (const auto& c : cases) {
    runtime::SessionState session;
    auto recorded = record_context_checkpoint_after_projection(session, "Req 42/B", 3, c.counters, c.reprojected);
    EXPECT_EQ(recorded.has_value(), c.records);
    EXPECT_EQ(session.context_epoch_id, recorded);
  }
  runtime::SessionState session;
  // Both calls below would record in an empty session, so the id already held is what stops them.
  session.context_epoch_id = "ctx-old-step1";
  EXPECT_FALSE(record_context_checkpoint_after_projection(session, "r2", 2, {.omitted_messages = 4}, true));
  EXPECT_FALSE(record_context_checkpoint_after_provider_compaction(session, "r2", 2, true, "success"));
  EXPECT_EQ(session.context_epoch_id, "ctx-old-step1");
}

TEST(ContextEpoch, AProviderCompactionRecordsOnlyWhenItRanAndSucceeded) {
  // The status is trimmed before it is compared, and "fallback" counts as success.
  const std::tuple<bool, std::string, bool> cases[] = {
      {true, "success", true}, {true, " fallback ", true}, {true, "failed", false},
      {true, "none", false},   {false, "success", false},
  };
  for (const auto& [compacted, status, records] : cases) {
    runtime::SessionState session;
    auto recorded = record_context_checkpoint_after_provider_compaction(session, "r1", 0, compacted, status);
    EXPECT_EQ(recorded, records ? std::optional<std::string>("ctx-r1-step1") : std::nullopt) << status;
    EXPECT_EQ(session.context_epoch_id, recorded);
  }
}

}  // namespace
}  // namespace ostrel::skills
