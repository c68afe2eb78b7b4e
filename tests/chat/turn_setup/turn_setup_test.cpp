// The turn setup in its fixed order against the loopback model service: the
// mission created on a first turn and re-routed later, a router that fails
// or runs out of time leaving the mission as it was, the history and latest
// user text, the continuity facts read from the session, and the prompt-mode
// signals of a turn.
#include <filesystem>

#include "context_packs/turn_context_index.hpp"
#include "skills/registry_snapshot.hpp"
#include "support/text_files.hpp"
#include "turn_setup_fixture.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;
using test::LlmRoute;
using namespace test_support;

// GoogleTest builds a new fixture for each test, so every test here starts with a session that has
// no mission, and its first prepare call is what creates one.
class MissionAtTurnStart : public TurnSetupTest {};

TEST_F(MissionAtTurnStart, AFirstTurnCreatesTheMissionWithoutAskingTheRouter) {
  // The objective is the first user text that is not blank, not the newest one: the spaces are
  // skipped and "and the US ones" does not replace it.
  const auto setup = prepare({user("   "), user("Review the EU patent claims"), user("and the US ones")});
  ASSERT_TRUE(session.mission.has_value());
  EXPECT_EQ(session.mission->objective_raw, "Review the EU patent claims");
  EXPECT_EQ(session.mission->source, "first_user");
  EXPECT_EQ(session.mission->revision, 1u);
  EXPECT_EQ(session.mission->progress.fields["status"], "not_started");
  EXPECT_TRUE(setup.mission_initialized);
  EXPECT_FALSE(setup.mission_updated);
  // This covers every route of the model double, so creating a mission costs no model call of any
  // kind.
  EXPECT_TRUE(llm.requests().empty());
}

TEST_F(MissionAtTurnStart, ALaterTurnIsReRoutedAndARefineAddsItsConstraint) {
  prepare({user("Review the EU patent claims")});
  // A copy is needed because the next prepare call changes the mission inside the session.
  const auto created = *session.mission;

  // A refine is accepted at 0.7, a confidence below the 0.84 at which the next test's explicit
  // switch is still turned down.
  router_answers({{"relation", "refine"}, {"confidence", 0.7}, {"constraints_delta", {"claims 1-5 only"}}});
  // The newest user message is blank: the router classifies the one before it.
  const auto setup = prepare({user("Review the EU patent claims"), assistant("On it."), user("only claims 1-5"),
                              user("  ")});
  EXPECT_FALSE(setup.mission_initialized);
  EXPECT_TRUE(setup.mission_updated);
  EXPECT_EQ(setup.latest_user_text, "only claims 1-5");
  EXPECT_EQ(session.mission->objective_raw, created.objective_raw);
  // The refinement adds to the constraints and leaves the objective alone, unlike a reset.
  EXPECT_EQ(session.mission->constraints, infra::OrderedJson({"claims 1-5 only"}));

  const auto requests = llm.requests_to(LlmRoute::openai_chat_completions);
  // Two turns were prepared but one request was sent, since the turn that created the mission did
  // not ask. The assertion also guards the indexing below.
  ASSERT_EQ(requests.size(), 1u);
  // Parsed twice: the request body is JSON, and the content of its second message is a string that
  // holds JSON itself.
  const Json asked = Json::parse(Json::parse(requests[0].body)["messages"][1]["content"].get<std::string>());
  EXPECT_EQ(asked["latest_user_message"], "only claims 1-5");
  // The list holds user texts only, without the assistant's answer or the blank message, and it
  // includes the latest one.
  EXPECT_EQ(asked["recent_user_messages"], Json({"Review the EU patent claims", "only claims 1-5"}));

  const auto routed = events_named("session.mission.route");
  ASSERT_EQ(routed.size(), 1u);
  // The event writes the relation as "Refine", although the router answered "refine".
  EXPECT_EQ(routed[0]["relation"], "Refine");
  EXPECT_EQ(routed[0]["outcome"], "refined");
  EXPECT_EQ(routed[0]["request_id"], "r1");
}

TEST_F(MissionAtTurnStart, AnExplicitSwitchResetsTheObjectiveOnlyWithItsEvidence) {
  prepare({user("Review the EU patent claims")});
  struct Case {
    Json decision;
    std::string text;
    std::string outcome;
  };
  // All cases run in order on one session. The first replaces the objective, so the later ones
  // must leave "draft a memo" in place, not the patent review.
  const std::vector<Case> cases = {
      // A grounded candidate: the new objective.
      {{{"relation", "explicit_switch"}, {"confidence", 0.9}, {"objective_candidate", "draft a memo"},
        {"evidence_quote", "draft a memo"}},
       "please draft a memo", "reset"},
      // Below the threshold, or a quote not in the text: kept.
      {{{"relation", "explicit_switch"}, {"confidence", 0.84}, {"evidence_quote", "new task"}}, "new task: x",
       "kept"},
      {{{"relation", "explicit_switch"}, {"confidence", 0.95}, {"evidence_quote", "New Task"}}, "new task: x",
       "kept"},
      {{{"relation", "ambiguous_switch"}, {"confidence", 1}}, "maybe something else", "needs_confirmation"},
  };
  for (const auto& c : cases) {
    // Taken anew in each round, because the reset in the first case moves the mission that later
    // rounds are compared with.
    const auto before = *session.mission;
    router_answers(c.decision);
    const auto setup = prepare({user("Review the EU patent claims"), assistant("ok"), user(c.text)});
    const auto routed = events_named("session.mission.route");
    ASSERT_FALSE(routed.empty());
    // The log grows over the rounds, so only the last event belongs to this case.
    EXPECT_EQ(routed.back()["outcome"], c.outcome) << c.decision.dump();
    EXPECT_EQ(setup.mission_updated, c.outcome == "reset") << c.decision.dump();
    if (c.outcome == "reset") {
      EXPECT_EQ(session.mission->objective_raw, "draft a memo");
      EXPECT_EQ(session.mission->source, "user_reset");
      EXPECT_EQ(session.mission->revision, before.revision + 1);
      // The progress has to carry the new revision too, or it would still refer to the replaced
      // objective. The creation time stays, as a reset changes the existing mission instead of
      // starting another.
      EXPECT_EQ(session.mission->progress.mission_revision, session.mission->revision);
      EXPECT_EQ(session.mission->created_at_ms, before.created_at_ms);
    } else {
      EXPECT_EQ(*session.mission, before) << c.decision.dump();
    }
  }
}

TEST_F(MissionAtTurnStart, AFailingRouterLeavesTheMissionAndTheTurnGoesOn) {
  prepare({user("Review the EU patent claims")});
  const auto before = *session.mission;
  const std::string long_body(300, 'x');
  // The memory model, then the chat model: both fail.
  service.chat.model = "chat-m";
  // One failure is queued for each model. Both use the same route because the fixture gives both
  // roles the same provider and base address.
  llm.enqueue(LlmRoute::openai_chat_completions, test::error_response(503, long_body, "text/plain"));
  llm.enqueue(LlmRoute::openai_chat_completions, test::error_response(503, long_body, "text/plain"));
  const auto setup = prepare({user("Review the EU patent claims"), assistant("ok"), user("and now?")});
  EXPECT_FALSE(setup.mission_updated);
  EXPECT_EQ(*session.mission, before);
  // A filled system prompt shows that the setup ran on after the router failed.
  EXPECT_FALSE(setup.system_prompt.empty());

  const auto failed = events_named("session.mission.router_failed");
  // Two failed calls give one event: it reports the failure of the routing step, not of each
  // attempt.
  ASSERT_EQ(failed.size(), 1u);
  const std::string error = "Mission router API error 503 Service Unavailable: " + long_body;
  // The message before the body is 50 characters long, so the cut at 160 keeps 110 of the 300 x's.
  // The plain log line checked below carries the whole text.
  EXPECT_EQ(failed[0]["reason"], error.substr(0, 160) + "...[truncated]");
  EXPECT_NE(logged.log().find("[session-mission] Mission router failed for request r1: " + error),
            std::string::npos);
}

TEST_F(MissionAtTurnStart, ARouterThatDoesNotAnswerInTimeIsGivenUp) {
  prepare({user("Review the EU patent claims")});
  const auto before = *session.mission;
  test::ScriptedResponse silent = test::json_response(openai_answer(R"({"relation":"refine"})"));
  // The double holds back even the response head, so the refine queued here cannot reach the
  // router before its time is up.
  silent.stall_before_head = true;
  llm.enqueue(LlmRoute::openai_chat_completions, silent);
  const auto setup = prepare({user("Review the EU patent claims"), assistant("ok"), user("also the claims")});
  // The release comes after prepare has returned; done earlier, it would let the answer through
  // and no time-out would occur.
  llm.release_stalls();
  EXPECT_FALSE(setup.mission_updated);
  EXPECT_EQ(*session.mission, before);
  const auto failed = events_named("session.mission.router_failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["reason"], "timeout");
  // The line names the unscaled six seconds, although the fixture's scale of 0.2 makes the wait
  // 1.2.
  EXPECT_NE(logged.log().find("[session-mission] Mission router timed out for request r1 after 6s"),
            std::string::npos);
  EXPECT_TRUE(events_named("session.mission.route").empty());
}

class TurnSetupSteps : public TurnSetupTest {};

// With no user text there is nothing to take an objective from, so the mission stays unset, yet
// the turn still counts as first and early.
TEST_F(TurnSetupSteps, BlankMessagesLeaveAnEmptyHistoryAndNoMission) {
  const auto setup = prepare({user(" "), assistant("\n")});
  EXPECT_TRUE(setup.history.empty());
  EXPECT_EQ(setup.continuity.user_turn_count, 0u);
  EXPECT_FALSE(setup.latest_user_text.has_value());
  EXPECT_FALSE(session.mission.has_value());
  EXPECT_TRUE(setup.prompt_mode_signals.first_turn);
  EXPECT_TRUE(setup.prompt_mode_signals.early_session);
  EXPECT_TRUE(llm.requests().empty());
}

TEST_F(TurnSetupSteps, TheHistoryKeepsUntrimmedTextsAndTheRoutingLinesAreLogged) {
  const auto setup = prepare({user("  hello  "), assistant(""), assistant("hi"), user("next")});
  // The empty assistant message is dropped and the other three stay. Blankness decides only
  // whether a message is kept; the spaces around "hello" survive.
  ASSERT_EQ(setup.history.size(), 3u);
  EXPECT_EQ(std::get<llm::TextBlock>(setup.history[0].content[0]).text, "  hello  ");
  EXPECT_EQ(setup.latest_user_text, "next");
  EXPECT_EQ(setup.continuity.user_turn_count, 2u);
  EXPECT_EQ(setup.task_strategy.confidence, 0.0);
  EXPECT_TRUE(setup.task_strategy.structural_signals.empty());
  const std::string log = logged.log();
  // The pieces form one string, so the order, names and spacing of the fields are all part of the
  // check.
  EXPECT_NE(log.find("[routing] request=r1 mode=DISCOVERY task_kind=single keys(total=0, patent_numbers=0, "
                     "paper_ids=0, urls=0) explicit_expand=false patent_stats_intent=false "
                     "patent_paper_intent=false public_web_intent=false follow_up_reference_intent=false "
                     "explicit_web_search=false"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("decision_source=session_default confidence=0.00 structural_signals= effective_phase_graph="),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[routing] request=r1 runtime_signals=working_set_relevance=low evidence_boundary=open"),
            std::string::npos)
      << log;
}

TEST_F(TurnSetupSteps, ContinuityFactsComeFromTheSessionAndItsTurnContextIndex) {
  // The skills and the index file must be in place before prepare, which reads both while it sets
  // up the turn.
  session.skills.loaded_skills = {"pdf"};
  test::write_text(session.session_dir / context_packs::turn_context_index_file_name,
                   R"({"schema_version": 4, "records": [{"tool_name": "files"}], "key_refs": ["@tool:a"]})");
  const auto setup = prepare({user("Solid-state battery 2024")});
  // The tag is the user's text in lower case with the hyphen and spaces turned into underscores.
  // "?!" leaves nothing to build it from, so it falls back to "general", which does not count as
  // specific.
  EXPECT_EQ(setup.active_problem_tag, "solid_state_battery_2024");
  EXPECT_TRUE(setup.continuity.has_loaded_skills);
  EXPECT_TRUE(setup.continuity.has_specific_problem_tag);
  EXPECT_TRUE(setup.continuity.has_continuity_records);
  EXPECT_TRUE(setup.continuity.has_continuity_summaries);

  // An unreadable index counts as absent.
  test::write_text(session.session_dir / context_packs::turn_context_index_file_name, "{not json");
  session.skills.loaded_skills.clear();
  const auto fresh = prepare({user("?!")});
  EXPECT_EQ(fresh.active_problem_tag, "general");
  EXPECT_FALSE(fresh.continuity.has_loaded_skills);
  EXPECT_FALSE(fresh.continuity.has_specific_problem_tag);
  EXPECT_FALSE(fresh.continuity.has_continuity_records);
  EXPECT_FALSE(fresh.continuity.has_continuity_summaries);
}

TEST_F(TurnSetupSteps, TheContextPolicyIsScaledToTheModelsWindow) {
  service.input_token_budget = 12000;  // the window is at least 64000
  const auto small = prepare({user("hi")});
  // 1920 is 3% of the raised window of 64000; 3% of 12000 would be only 360.
  EXPECT_EQ(small.context_policy.lane_budget_tokens.evidence_cards, 4u * 1920);
  EXPECT_EQ(small.context_policy.retrieval_topk, 8u);

  service.input_token_budget = 640000;
  // Without a mission the next call is a first turn again, which needs no router answer, and none
  // is queued.
  session.mission.reset();
  const auto large = prepare({user("hi")});
  // 640000 / 32000 gives 20, cut to 16, while the evidence lane still grows in proportion: 3% of
  // 640000 is 19200.
  EXPECT_EQ(large.context_policy.retrieval_topk, 16u);
  EXPECT_EQ(large.context_policy.lane_budget_tokens.evidence_cards, 4u * 19200);
  // The session's own policy is left as it was.
  EXPECT_EQ(session.context_policy, runtime::ContextPolicy{});
  // The plan carries the registry pack's estimate for the turn.
  const skills::RegistryBudgetEstimate estimate =
      skills::estimate_registry_budget_for_request(session, true, large.history, "r1");
  // Rules out that the comparison below passes merely because both sides are zero.
  EXPECT_GT(estimate.registry_tokens, 0u);
  EXPECT_EQ(large.context_budget_plan.registry_tokens, estimate.registry_tokens);
  EXPECT_EQ(large.context_budget_plan.skill_doc_tokens, estimate.skill_doc_tokens);
  EXPECT_EQ(large.context_budget_plan.resource_tokens, estimate.resource_tokens);
}

TEST_F(TurnSetupSteps, PromptModeSignalsFollowTheConversation) {
  struct Case {
    std::string what;
    std::vector<app::ChatMessageInput> messages;
    bool first_turn, early_session, complex_planning;
  };
  // A turn stays first until an assistant message is in the history, so three user messages
  // without an answer still count. The early session goes by the number of user turns instead: two
  // are early, three are not.
  const std::vector<Case> cases = {
      {"one short question", {user("hello")}, true, true, false},
      {"an answer was given", {user("hello"), assistant("hi"), user("ok")}, false, true, false},
      {"three user turns", {user("a"), user("b"), user("c")}, true, false, false},
      {"a multi-line ask", {user("do this\nthen that")}, true, true, true},
      {"two sentences", {user("Read it. Tell me more")}, true, true, true},
      {"a planning word", {user("Make a plan")}, true, true, true},
  };
  for (const auto& c : cases) {
    // Clears the mission left by the previous case, so that each case is a first turn for the
    // router and sends it nothing.
    session.mission.reset();
    const auto signals = prepare(c.messages).prompt_mode_signals;
    EXPECT_EQ(signals.first_turn, c.first_turn) << c.what;
    EXPECT_EQ(signals.early_session, c.early_session) << c.what;
    EXPECT_EQ(signals.complex_planning, c.complex_planning) << c.what;
    // These signals stay off in every case, because the messages are short and the fixture offers
    // no tools.
    EXPECT_FALSE(signals.tool_heavy) << c.what;
    EXPECT_FALSE(signals.memory_heavy) << c.what;
    EXPECT_FALSE(signals.working_context_rich) << c.what;
    EXPECT_EQ(signals.context_pressure, ContextPressure::relaxed) << c.what;
  }
}

}  // namespace
}  // namespace ostrel::chat
