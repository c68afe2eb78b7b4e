// The mission router's and progress curator's prompts: fixed system texts and
// compact JSON user texts (keys sorted, non-ASCII kept) built from the stored
// mission, whatever of it the session state holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "llm/mission/mission_decision.hpp"
#include "llm/mission/mission_progress.hpp"

namespace ostrel::llm {
namespace {

// Goes through the record reader, so the tests start from a mission as it is read from stored
// JSON. The streamed error() is evaluated only when the expectation fails, so it is not called on
// a good result.
runtime::SessionMission mission_from(const std::string& json) {
  auto mission = infra::read_json<runtime::SessionMission>(infra::OrderedJson::parse(json));
  EXPECT_TRUE(mission.has_value()) << mission.error();
  return mission.value_or(runtime::SessionMission{});
}

// The 7 among the constraints is there to be left out of the prompts. The mission's revision (2),
// the progress revision (4) and the update sequence (9) differ, so a prompt that showed one in
// place of another would not match the expected text.
const char* kStoredMission = R"({
    "objective_raw": "审查专利", "constraints": ["EU only", 7],
    "progress": {"status": "in_progress", "completed_items": ["claim 1"], "current_focus": "claim 2",
                 "pending_items": ["claim 3"], "blockers": [], "next_action": "read claim 2",
                 "evidence_refs": ["ref"], "based_on_turn_id": "t1", "mission_revision": 2, "updated_at_ms": 5},
    "progress_revision": 4, "progress_update_seq": 9, "source": "user_reset", "revision": 2,
    "created_at_ms": 1, "updated_at_ms": 5})";

TEST(MissionPrompts, RouterUserTextShowsTheMissionAndTheSchema) {
  auto prompt = build_mission_decision_prompt(mission_from(kStoredMission), "Now switch to X", {"first", "Now switch to X"});
  // The whole text is compared, so a change to a key, its place, the spacing or a schema phrase
  // has to be made here too. The router sees only the progress's focus, next action, status and
  // revision; the completed, pending and blocker lists are left out.
  EXPECT_EQ(prompt.user,
            R"({"current_mission":{"constraints":["EU only"],"objective":"审查专利","progress":{"current_focus":"claim 2",)"
            R"("next_action":"read claim 2","progress_revision":4,"status":"in_progress"},"revision":2,"source":"user_reset"},)"
            R"("decision_schema":{"confidence":"number from 0 to 1","constraints_delta":"array of durable )"
            R"(requirements/limits to add (scope, jurisdiction, format, quality bars, must/must-not); [] for none — never )"
            R"(tasks, sub-goals, or actions","evidence_quote":"exact substring from latest_user_message",)"
            R"("objective_candidate":"string or null; only for explicit_switch","reason":"short private diagnostic",)"
            R"("relation":"continue|refine|side_task|explicit_switch|ambiguous_switch"},)"
            R"("latest_user_message":"Now switch to X","recent_user_messages":["first","Now switch to X"]})");
  EXPECT_TRUE(prompt.system.starts_with("You are mission_router for a coding agent session.\nClassify whether"));
  EXPECT_TRUE(prompt.system.ends_with("\nNever rewrite the existing objective for continue, refine, side_task, or "
                                      "ambiguous_switch."));
  // Seven line breaks make eight lines. The count notices a line added or lost in the middle,
  // which the checks of the start and the end do not cover.
  EXPECT_EQ(std::count(prompt.system.begin(), prompt.system.end(), '\n'), 7);
}

TEST(MissionPrompts, CuratorUserTextShowsTheListsTheAnswerAndTheRevision) {
  // One letter over the limit of 12000, with blanks around it. The expected text holds 12000
  // letters and then the dots, which shows that trimming comes before cutting: cut first, the text
  // would lose two letters to the leading blanks. The user message " check " keeps its blanks.
  const std::string answer = "  " + std::string(12001, 'a') + "  ";
  auto prompt = build_mission_progress_prompt(mission_from(kStoredMission), " check ", answer);
  // Unlike the router's text, this one includes the three lists. In output_schema,
  // mission_revision is the mission's own number, 2, where the other members describe a type: the
  // system text below asks the model to return exactly that number.
  EXPECT_EQ(prompt.user,
            R"({"current_mission":{"constraints":["EU only"],"objective":"审查专利","progress":{"blockers":[],)"
            R"("completed_items":["claim 1"],"current_focus":"claim 2","next_action":"read claim 2",)"
            R"("pending_items":["claim 3"],"progress_revision":4,"status":"in_progress"},"revision":2,)"
            R"("source":"user_reset"},"latest_assistant_response":")" +
                std::string(12000, 'a') +
                R"(...","latest_user_message":" check ","output_schema":{"based_on_turn_id":"string or null",)"
                R"("blockers":"array","completed_items":"array","current_focus":"short string","evidence_refs":"array",)"
                R"("mission_revision":2,"next_action":"short string","pending_items":"array",)"
                R"("status":"not_started|in_progress|blocked|complete"}})");
  EXPECT_EQ(prompt.system,
            "You are mission_progress_curator for a coding agent session.\n"
            "Summarize durable progress for the active mission after the latest assistant turn.\n"
            "Return JSON only with: status, completed_items, current_focus, pending_items, blockers, next_action, "
            "evidence_refs, based_on_turn_id, mission_revision.\n"
            "mission_revision must exactly equal the supplied current mission revision. Do not update progress for "
            "any older or different mission.\n"
            "Keep items short, factual, and grounded in the latest user and assistant messages.");
}

TEST(MissionPrompts, AMissionWithoutProgressShowsTheDefaultProgress) {
  // Neither constraints nor progress is given, and the mission must still be read without an
  // error.
  auto mission = mission_from(
      R"({"objective_raw":"Goal","source":"first_user","revision":1,"created_at_ms":1,"updated_at_ms":1})");
  // Parsed again so that the comparison is by value, since the expected JSON below is spread over
  // several lines.
  auto user = infra::Json::parse(build_mission_progress_prompt(mission, "u", "a").user);
  // Stored progress that is absent shows as not_started, while a curator's answer without a status
  // reads as in_progress.
  EXPECT_EQ(user["current_mission"],
            infra::Json::parse(R"({"constraints":[],"objective":"Goal","progress":{"blockers":[],"completed_items":[],
                "current_focus":"","next_action":"","pending_items":[],"progress_revision":0,"status":"not_started"},
                "revision":1,"source":"first_user"})"));
  // Follows the mission's revision, here 1, and is not a constant of the schema.
  EXPECT_EQ(user["output_schema"]["mission_revision"], 1);
}

}  // namespace
}  // namespace ostrel::llm
