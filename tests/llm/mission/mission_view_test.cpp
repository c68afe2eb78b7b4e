// The mission as a step shows it: cut fields, the progress summary line, and
// stored values of the wrong type shown as their defaults.
#include "llm/mission/mission_view.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/text_files.hpp"

namespace ostrel::llm {
namespace {

using infra::OrderedJson;

// Sets the fields directly, without the record reader or the answer parser, so a case can hold a
// status or a shape that the parser would have replaced. The parameter is a copy, so moving from
// it leaves the caller's case intact.
runtime::SessionMission mission_with_progress(OrderedJson progress) {
  runtime::SessionMission mission;
  mission.objective_raw = "goal";
  mission.progress.fields = std::move(progress);
  return mission;
}

TEST(MissionView, CopiesAndCutsTheMission) {
  runtime::SessionMission mission;
  // The blanks are trimmed before the cut, so the view's 1200 characters are all letters.
  mission.objective_raw = "  " + test::repeat("o", 1300) + " ";
  // The blank entry and the number are dropped; the others are trimmed and cut at 240.
  mission.constraints = OrderedJson::array({"  EP only ", "   ", 7, test::repeat("c", 250)});
  mission.revision = 3;
  mission.progress_revision = 5;
  mission.source = "user_pinned";
  const MissionView view = build_mission_view(mission, "  " + test::repeat("i", 700));
  EXPECT_EQ(view.objective, test::repeat("o", 1200) + "...");
  EXPECT_EQ(view.constraints, (std::vector<std::string>{"EP only", test::repeat("c", 240) + "..."}));
  EXPECT_EQ(view.latest_intent, test::repeat("i", 600) + "...");
  EXPECT_EQ(view.progress_summary, "status=not_started");
  EXPECT_EQ(view.revision, 3u);
  EXPECT_EQ(view.progress_revision, 5u);
  EXPECT_EQ(view.source, "user_pinned");

  // These members hold JSON of any type. A string in place of the constraints gives an empty list
  // here, not a list of one as in a router's answer.
  runtime::SessionMission mistyped;
  mistyped.objective_raw = 12;
  mistyped.constraints = "not a list";
  mistyped.source = nullptr;
  const MissionView fallback = build_mission_view(mistyped, "");
  EXPECT_EQ(fallback.objective, "");
  EXPECT_TRUE(fallback.constraints.empty());
  EXPECT_EQ(fallback.latest_intent, "");
  EXPECT_EQ(fallback.source, "first_user");
}

TEST(MissionView, ProgressSummary) {
  struct Case {
    const char* what;
    OrderedJson progress;
    std::string summary;
  };
  // The parts follow a fixed order whatever the stored one: here the focus is shown before the
  // completed items. A blank or empty part loses its label as well, lists show their first three
  // items joined by " | ", and an unknown status is passed through, where the answer parser would
  // fold it into a known one.
  const std::vector<Case> cases = {
      {"nothing but the status", {{"status", "not_started"}, {"current_focus", " "}, {"completed_items", OrderedJson::array()}},
       "status=not_started"},
      {"every part, three items at most",
       {{"status", "in_progress"},
        {"completed_items", {"a", " b ", "c", "d", "e"}},
        {"current_focus", " claims "},
        {"pending_items", {"p1"}},
        {"next_action", "count"}},
       "status=in_progress; focus=claims; completed=a | b | c; pending=p1; next=count"},
      {"an unknown status shows as stored", {{"status", "paused"}}, "status=paused"},
      {"long parts are cut", {{"status", "blocked"}, {"next_action", test::repeat("n", 300)}},
       "status=blocked; next=" + test::repeat("n", 240) + "..."},
      {"no progress object", nullptr, "status=not_started"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(build_mission_view(mission_with_progress(c.progress), "").progress_summary, c.summary) << c.what;
}

}  // namespace
}  // namespace ostrel::llm
