// The mission router's and progress curator's answers read leniently, the
// list and text sanitisers they share, and the curated progress as the
// session state keeps it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/mission/mission_decision.hpp"
#include "llm/mission/mission_progress.hpp"
#include "llm/mission/mission_text.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;

// Reads an answer the test expects to parse. A failure is recorded without stopping the test, so
// value_or hands back a default decision instead of reading a result that holds nothing; the
// answer is printed to tell which case failed.
MissionDecision decision_of(const std::string& answer) {
  auto decision = parse_mission_decision_response(answer);
  EXPECT_TRUE(decision.has_value()) << answer;
  return decision.value_or(MissionDecision{});
}

// The progress counterpart of decision_of: a failed parse is recorded and the checks go on with a
// default progress. Answers that should fail are passed to the parser directly instead, so that
// their error can be read.
MissionProgress progress_of(const std::string& answer) {
  auto progress = parse_mission_progress_response(answer);
  EXPECT_TRUE(progress.has_value()) << answer;
  return progress.value_or(MissionProgress{});
}

// Gives "item 0" up to "item count-1". The entries differ from each other because the sanitisers
// drop duplicates, so a shorter result can only come from the length limit.
std::vector<std::string> numbered(int count) {
  std::vector<std::string> items;
  for (int i = 0; i < count; ++i) items.push_back("item " + std::to_string(i));
  return items;
}

TEST(MissionDecisionAnswer, RelationsAndConfidence) {
  struct Case {
    const char* member;
    MissionRelation relation;
  };
  // Letter case, hyphens for underscores and outer blanks make no difference, and a relation has
  // more than one spelling: "NEW-TASK" reads as ExplicitSwitch and " add_constraint " as Refine.
  // An unknown word, a number or a missing member gives Continue and not an error.
  const std::vector<Case> relations = {
      {R"("relation":"Side-Task")", MissionRelation::SideTask},
      {R"("relation":"NEW-TASK")", MissionRelation::ExplicitSwitch},
      {R"("relation":" add_constraint ")", MissionRelation::Refine},
      {R"("relation":"unclear-switch")", MissionRelation::AmbiguousSwitch},
      {R"("relation":"same_task")", MissionRelation::Continue},
      {R"("relation":"wander")", MissionRelation::Continue},
      {R"("relation":3)", MissionRelation::Continue},
      {R"("other":1)", MissionRelation::Continue},
  };
  for (const Case& c : relations) {
    EXPECT_EQ(decision_of(std::string("{") + c.member + "}").relation, c.relation) << c.member;
  }

  struct Confidence {
    const char* member;
    double value;
  };
  // A number may come as text with blanks around it. Values are clamped to the range 0 to 1, so
  // 1.7 gives 1 and -3 gives 0, while a word or an array counts as no confidence at all, even when
  // the array holds a usable number.
  const std::vector<Confidence> confidences = {
      {R"("confidence":" 0.9 ")", 0.9}, {R"("confidence":"high")", 0}, {R"("confidence":1.7)", 1},
      {R"("confidence":-3)", 0},        {R"("confidence":1)", 1},      {R"("confidence":[0.5])", 0},
  };
  for (const Confidence& c : confidences) {
    EXPECT_DOUBLE_EQ(decision_of(std::string("{") + c.member + "}").confidence, c.value) << c.member;
  }
  EXPECT_EQ(mission_relation_debug_name(MissionRelation::AmbiguousSwitch), "AmbiguousSwitch");
}

TEST(MissionDecisionAnswer, TextsAndConstraints) {
  // The word null written as a string means no objective, compared after trimming and without
  // regard to case.
  EXPECT_EQ(decision_of(R"({"objective_candidate":" NuLL "})").objective_candidate, std::nullopt);
  EXPECT_EQ(decision_of(R"({"objective_candidate":"   "})").objective_candidate, std::nullopt);
  // A candidate made only of an internal block is blank once cleaned.
  EXPECT_EQ(decision_of(R"({"objective_candidate":"<long_term_memory>x</long_term_memory>"})").objective_candidate,
            std::nullopt);
  EXPECT_EQ(decision_of(R"({"objective_candidate":"  Draft the memo "})").objective_candidate, "Draft the memo");

  // A lone string is taken as a list of one.
  EXPECT_EQ(decision_of(R"({"constraints_delta":" cite sources "})").constraints_delta,
            std::vector<std::string>{"cite sources"});
  // Trimming comes before the duplicate check, so " A " and "A" become one entry in the first
  // one's place. The comparison respects case, which keeps "a" beside "A"; the blank, the number
  // and the word null are dropped without spoiling the rest.
  EXPECT_EQ(decision_of(R"({"constraints_delta":[" A ","A","",7,"null","B","a"]})").constraints_delta,
            (std::vector<std::string>{"A", "B", "a"}));
  EXPECT_TRUE(decision_of(R"({"constraints_delta":{"a":1}})").constraints_delta.empty());

  // These two texts are not optional: a wrong type or a missing member gives an empty string,
  // where objective_candidate gives nullopt.
  auto defaults = decision_of(R"({"evidence_quote":5})");
  EXPECT_EQ(defaults.evidence_quote, "");
  EXPECT_EQ(defaults.reason, "");
  // The object is found behind leading prose.
  EXPECT_EQ(decision_of(R"(Here: {"evidence_quote":" do X ","reason":"r"})").evidence_quote, "do X");

  // An empty array is JSON but no object: every field keeps its default.
  EXPECT_EQ(decision_of("[]"), MissionDecision{});
  // An empty answer has its own exact message. For text without JSON only the fixed prefix is
  // compared, which leaves the detail after the colon free to change.
  EXPECT_EQ(parse_mission_decision_response("").error(), "Mission decision response is empty");
  EXPECT_TRUE(parse_mission_decision_response("no json here")
                  .error()
                  .starts_with("Mission decision response is not valid JSON: "));
}

TEST(MissionProgressAnswer, StatusListsAndTexts) {
  struct Case {
    const char* member;
    const char* status;
  };
  // Synonyms are folded into the stored words, so "Done" becomes complete and "Stuck" becomes
  // blocked. A blank, missing or non-string status falls back to in_progress, not to not_started.
  const std::vector<Case> statuses = {
      {R"("status":"Done")", "complete"},          {R"("status":"COMPLETED")", "complete"},
      {R"("status":"In-Progress")", "in_progress"}, {R"("status":"Stuck")", "blocked"},
      {R"("status":" new ")", "not_started"},       {R"("status":"")", "in_progress"},
      {R"("other":1)", "in_progress"},              {R"("status":false)", "in_progress"},
  };
  for (const Case& c : statuses) {
    EXPECT_EQ(progress_of(std::string("{") + c.member + "}").status, c.status) << c.member;
  }

  EXPECT_EQ(progress_of(R"({"completed_items":"wrote tests"})").completed_items,
            std::vector<std::string>{"wrote tests"});
  EXPECT_TRUE(progress_of(R"({"completed_items":5})").completed_items.empty());
  // Two limits at once: a list keeps its first 12 entries, here "item 0" to "item 11", and an
  // entry over 240 characters is cut there with "..." added, which makes it 243 long.
  Json many = {{"pending_items", numbered(20)}, {"blockers", {"x", std::string(300, 'b')}}};
  auto listed = progress_of(many.dump());
  EXPECT_EQ(listed.pending_items, std::vector<std::string>(numbered(12)));
  EXPECT_EQ(listed.blockers.at(1), std::string(240, 'b') + "...");

  // Single texts have a wider limit of 1200 characters before the dots. The word null empties
  // next_action, since that field is a plain string; only based_on_turn_id can be absent, as the
  // "{}" answer below shows.
  auto texts = progress_of(Json{{"current_focus", std::string(1500, 'f')},
                                {"next_action", " NULL "},
                                {"based_on_turn_id", " turn-3 "},
                                {"evidence_refs", {"@session/a"}}}
                               .dump());
  EXPECT_EQ(texts.current_focus, std::string(1200, 'f') + "...");
  EXPECT_EQ(texts.next_action, "");
  EXPECT_EQ(texts.based_on_turn_id, "turn-3");
  EXPECT_EQ(texts.evidence_refs, std::vector<std::string>{"@session/a"});
  EXPECT_EQ(progress_of("{}").based_on_turn_id, std::nullopt);
  EXPECT_EQ(progress_of("[1]").status, "in_progress");
  // Blanks alone count as an empty answer.
  EXPECT_EQ(parse_mission_progress_response(" ").error(), "Mission progress response is empty");
}

TEST(MissionProgressAnswer, RevisionAndTimeStamp) {
  struct Case {
    const char* member;
    std::uint32_t revision;
  };
  // A revision must be a whole number that fits 32 unsigned bits, given as a number or as text
  // with an optional plus sign. 4294967295 is the largest kept and one more gives 0; 3.5 also
  // gives 0 and is not rounded to 3.
  const std::vector<Case> revisions = {
      {R"("mission_revision":3)", 3},          {R"("mission_revision":" 3 ")", 3},
      {R"("mission_revision":"+3")", 3},       {R"("mission_revision":3.5)", 0},
      {R"("mission_revision":-1)", 0},         {R"("mission_revision":"three")", 0},
      {R"("mission_revision":4294967296)", 0}, {R"("mission_revision":"4294967295")", 4294967295u},
      {R"("other":3)", 0},
  };
  for (const Case& c : revisions) {
    EXPECT_EQ(progress_of(std::string("{") + c.member + "}").mission_revision, c.revision) << c.member;
  }
  EXPECT_EQ(progress_of(R"({"updated_at_ms":"+17"})").updated_at_ms, 17u);
  EXPECT_EQ(progress_of(R"({"updated_at_ms":-17})").updated_at_ms, 0u);
}

TEST(MissionProgressAnswer, KeptByTheSessionStateInItsFieldOrder) {
  auto progress = progress_of(R"({"status":"blocked","blockers":["no key"],"mission_revision":2})");
  auto kept = to_session_progress(progress);
  EXPECT_EQ(kept.mission_revision, 2u);
  // Compared as dumped text because the order of the members is part of what is checked. Fields
  // the answer left out are still written, as empty lists, empty strings, null or 0, and the
  // revision stands both here and in its own member.
  EXPECT_EQ(infra::json_dump(kept.fields),
            R"({"status":"blocked","completed_items":[],"current_focus":"","pending_items":[],"blockers":["no key"],)"
            R"("next_action":"","evidence_refs":[],"based_on_turn_id":null,"mission_revision":2,"updated_at_ms":0})");
}

TEST(MissionText, SanitisersKeepListsShortAndUnique) {
  EXPECT_EQ(sanitized_constraints({" A ", "A", "", "B"}), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(sanitized_constraints(numbered(20)), numbered(12));
  EXPECT_EQ(sanitized_constraints({"a", "A"}), (std::vector<std::string>{"a", "A"}));

  // Starts one below the limit of 12. " item 3 " is refused as a duplicate once trimmed and takes
  // no room, "new" fills the last place, and "another" is refused because the list is full; false
  // stands for both refusals.
  std::vector<std::string> list = numbered(11);
  EXPECT_FALSE(push_unique_constraint(list, " item 3 "));
  EXPECT_TRUE(push_unique_constraint(list, "new"));
  EXPECT_FALSE(push_unique_constraint(list, "another"));
  EXPECT_EQ(list.size(), 12u);

  // An objective may be ten times as long as the other texts: 12000 characters, against the 1200
  // of parse_optional_string below.
  EXPECT_EQ(clean_mission_objective(std::string(13000, 'o')), std::string(12000, 'o') + "...");
  EXPECT_EQ(parse_optional_string(Json(" NULL ")), std::nullopt);
  EXPECT_EQ(parse_optional_string(Json(5)), std::nullopt);
  EXPECT_EQ(parse_optional_string(Json(std::string(1500, 's'))), std::string(1200, 's') + "...");
}

}  // namespace
}  // namespace ostrel::llm
