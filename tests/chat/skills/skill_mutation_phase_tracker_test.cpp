// The phase events of one skill change as the tracker sends them, recorded
// from the emitter: (phase, status, result) in order, with their args.
#include "chat/skills/skill_mutation_phase_tracker.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "skill_flow_fixture.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;
using skills::SkillMutationProgressUpdate;
using skills::SkillMutationStage;

// Drives a tracker over the fixture's app and checks the progress events that land in the
// fixture's `progress` list. Each test gets a tracker from tracker(), feeds it emit,
// record_mutation_progress, complete and fail calls, and reads the events back by index through
// sequence(), args() and result(). The tracker carries the active phase and the latest details
// from one call to the next, so the order of calls decides which events are sent and what they
// contain. Indexes count from the first event since the list was last empty.
class SkillMutationPhases : public test::SkillFlowTest {
 protected:
  SkillMutationPhaseTracker tracker(std::string action, std::string source_mode) {
    // Worked out before action is moved into the tracker, since the later initializers would
    // otherwise compare a moved-from string. An install has neither a mutation key nor a draft
    // reference.
    const bool install = action == "install";
    return SkillMutationPhaseTracker{.app = app,
                                     .request_id = "r1",
                                     .tool_call_id = "t1",
                                     .action = std::move(action),
                                     .source_mode = std::move(source_mode),
                                     .attempt_id = "t1",
                                     .skill = "demo",
                                     .mutation_key = install ? std::nullopt : std::optional<std::string>("update:demo"),
                                     .draft_ref = install ? std::nullopt : std::optional<std::string>("@session/d"),
                                     .step = 2,
                                     .attempt_seq = 1};
  }
  // "phase status" per event.
  std::vector<std::string> sequence() const {
    std::vector<std::string> out;
    for (const auto& item : progress)
      out.push_back(item["progress"]["args"]["phase"].get<std::string>() + " " +
                    item["progress"]["status"].get<std::string>());
    return out;
  }
  // Dumping and parsing again gives a plain Json value to compare. at() throws when fewer than i +
  // 1 events were recorded, so a missing event fails the test instead of reading past the end.
  Json args(std::size_t i) const { return Json::parse(progress.at(i)["progress"]["args"].dump()); }
  Json result(std::size_t i) const { return Json::parse(progress.at(i)["progress"]["result"].dump()); }

  // Both tests number the files from 1, so index 2 of total 2 is the last file.
  static SkillMutationProgressUpdate writing(std::size_t index, std::string path) {
    return {.index = index, .total = 2, .planned_paths = {"SKILL.md", "scripts/a.py"}, .current_path = std::move(path),
            .stage = SkillMutationStage::writing};
  }
};

TEST_F(SkillMutationPhases, ASuccessfulCreateSendsEveryPhaseInOrder) {
  auto phases = tracker("create", "scratch");
  phases.emit("executing", "awaiting_approval");
  phases.complete_awaiting_approval(true);
  // This one update gives a completed event with no executing event before it; the planned paths
  // and the total travel in its result.
  phases.record_mutation_progress({.total = 2, .planned_paths = {"SKILL.md", "scripts/a.py"},
                                   .stage = SkillMutationStage::prepare_write});
  // The blanks around the path are trimmed before it is sent, as the check on event 3 shows.
  phases.record_mutation_progress(writing(1, " SKILL.md "));
  phases.record_mutation_progress(writing(2, "scripts/a.py"));
  // Sends two events: writing is completed first, then validating starts. The next update carries
  // an outcome, and that is what completes validating.
  phases.record_mutation_progress({.stage = SkillMutationStage::validating});
  phases.record_mutation_progress(
      {.validation = skills::SkillMutationValidation{.message = "bad", .ok = false}, .stage = SkillMutationStage::validating});
  // Adds no event, because the first validating update has already closed the writing phase; the
  // sequence stays at eight.
  phases.complete_writing();

  EXPECT_EQ(sequence(), (std::vector<std::string>{"awaiting_approval executing", "awaiting_approval completed",
                                                  "prepare_write completed", "writing executing", "writing executing",
                                                  "writing completed", "validating executing", "validating completed"}))
      << "two validating updates complete the writing once";
  EXPECT_EQ(result(1), (Json{{"status", "approved"}}));
  EXPECT_EQ(result(2), (Json{{"planned_paths", {"SKILL.md", "scripts/a.py"}}, {"status", "ready"}, {"total", 2}}));
  EXPECT_EQ(args(3)["current_path"], "SKILL.md");
  EXPECT_EQ(args(5)["index"], 2) << "writing completes with the last update's details";
  EXPECT_EQ(result(5), (Json{{"status", "written"}}));
  EXPECT_EQ(result(7), (Json{{"status", "validated"}, {"validation", {{"message", "bad"}, {"ok", false}}}}))
      << "a failed outcome is still validated; only ok tells";
  // Each phase has its own call id, made of the tracker's tool call id and the phase: "t1" and
  // "writing" give "t1::writing".
  EXPECT_EQ(progress[3]["progress"]["toolCallId"], "t1::writing");
  const Json sent = args(0);
  // The operation id is put together from the request id and the attempt id, so "r1" and "t1" give
  // "skill-op::r1::attempt::t1".
  const Json expected{{"action", "create"},
                                       {"attempt_id", "t1"},
                                       {"attempt_seq", 1},
                                       {"draft_ref", "@session/d"},
                                       {"mutation_key", "update:demo"},
                                       {"operation_id", "skill-op::r1::attempt::t1"},
                                       {"operation_kind", "create"},
                                       {"phase_family", "mutation"},
                                       {"presentation_role", "stage"},
                                       {"progress_origin", "mutation"},
                                       {"skill", "demo"},
                      {"source_mode", "scratch"}};
  // Compares the listed keys only. The args also hold "phase", so comparing the whole objects
  // would fail.
  for (const auto& [key, value] : expected.items()) EXPECT_EQ(sent[key], value) << key;
}

TEST_F(SkillMutationPhases, FailuresGoToTheMostSpecificPhase) {
  auto update = tracker("update", "user_skill");
  update.record_mutation_progress(writing(1, "SKILL.md"));
  update.record_mutation_progress(writing(2, "scripts/a.py"));
  // Writing is active at this point, so the failure closes that phase and takes the write error
  // code, not the general one.
  update.fail_active_phase("disk full");
  EXPECT_EQ(sequence(), (std::vector<std::string>{"writing executing", "writing executing", "writing failed"}));
  EXPECT_EQ(result(2), (Json{{"details", "disk full"},
                             {"error_code", "SKILL_MUTATION_WRITE_FAILED"},
                             {"reason", "Failed while applying skill update"},
                             {"status", "failed"}}));
  EXPECT_EQ(args(2)["index"], 2) << "the second update's details";

  struct Case {
    std::string name;
    std::string action;
    // Whether an executing awaiting_approval event is sent before the failure.
    bool awaiting;
    std::optional<std::string> detail;
    std::string phase;
    Json result;
  };
  // With no active phase the failure falls back to prepare_write and its own error code. An active
  // awaiting_approval gets the general code, with a reason that names the action. A missing detail
  // and a blank one both leave "details" out of the result.
  const std::vector<Case> cases = {
      {"a create before any progress", "create", false, "boom", "prepare_write",
       Json{{"details", "boom"}, {"error_code", "SKILL_MUTATION_PREPARE_FAILED"},
            {"reason", "Failed before applying skill creation"}, {"status", "failed"}}},
      {"while awaiting approval", "create", true, std::nullopt, "awaiting_approval",
       Json{{"error_code", "SKILL_MUTATION_PHASE_FAILED"}, {"reason", "skill creation failed"}, {"status", "failed"}}},
      {"an install with a blank detail", "install", true, "   ", "awaiting_approval",
       Json{{"error_code", "SKILL_MUTATION_PHASE_FAILED"}, {"reason", "skill package install failed"},
            {"status", "failed"}}},
  };
  for (const auto& c : cases) {
    // The list outlives each round; without this, a case that sent nothing would be checked
    // against the previous case's last event.
    progress.clear();
    auto phases = tracker(c.action, c.action == "install" ? "package" : "scratch");
    if (c.awaiting) phases.emit("executing", "awaiting_approval", Json{{"question", "q"}});
    phases.fail_active_phase(c.detail);
    // Has to stop the test here, because size() - 1 on an empty list would wrap around to a huge
    // index.
    ASSERT_FALSE(progress.empty()) << c.name;
    const std::size_t last = progress.size() - 1;
    EXPECT_EQ(args(last)["phase"], c.phase) << c.name;
    EXPECT_EQ(progress[last]["progress"]["status"], "failed") << c.name;
    EXPECT_EQ(result(last), c.result) << c.name;
    if (c.awaiting) {
      EXPECT_EQ(args(last)["question"], "q") << c.name << ": the executing event's details";
    }
    // A failure ends the phase, so nothing is left active for a second failure to close.
    EXPECT_FALSE(phases.active_phase) << c.name;
  }
}

TEST_F(SkillMutationPhases, DetailsKeepTheirOwnKeysButTheAttemptIsTheCall) {
  auto phases = tracker("install", "package");
  phases.record_mutation_progress({.stage = SkillMutationStage::prepare_write});
  // Both keys clash with the tracker's own values: source_mode from the details wins over
  // "package", while attempt_id is put back to "t1".
  phases.emit("executing", "installing", Json{{"attempt_id", "mine"}, {"source_mode", "other"}});
  phases.emit("completed", "other_phase");
  // This update names no files and no total, yet the result still has both keys, as an empty list
  // and a null. The args leave the empty list out.
  EXPECT_EQ(result(0), (Json{{"planned_paths", Json::array()}, {"status", "ready"}, {"total", nullptr}}));
  EXPECT_FALSE(args(0).contains("planned_paths"));
  EXPECT_EQ(args(1)["source_mode"], "other");
  EXPECT_EQ(args(1)["attempt_id"], "t1");
  EXPECT_FALSE(args(1).contains("progress_origin"));
  EXPECT_FALSE(args(1).contains("mutation_key"));
  EXPECT_EQ(args(1)["phase_family"], "package");
  EXPECT_EQ(phases.active_phase, "installing") << "another phase's end leaves the active one";
}

}  // namespace
}  // namespace ostrel::chat
