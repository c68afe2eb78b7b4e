/*
 * Asks a model how the latest user message relates to the session's mission and applies its answer
 * under a time limit. The history is first cut down to a few recent user texts, then a timer
 * thread and the model call race, and a decision goes through the mission-tracking rules, which
 * may still turn it down. The session is written only after a decision has arrived, so a failure
 * or time-out leaves it untouched.
 */
#include "chat/turn_setup/mission_routing.hpp"

#include <stop_token>
#include <thread>

#include "chat/preflight/user_messages.hpp"
#include "infra/clock.hpp"
#include "infra/concurrency/cancellable_wait.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "llm/oneshot/memory_calls.hpp"

namespace ostrel::chat {

namespace {

using infra::Json;

constexpr std::size_t recent_user_text_count = 6;
constexpr std::size_t router_reason_chars = 160;

}  // namespace

MissionUpdateOutcome apply_mission_decision_for_turn(runtime::SessionState& session,
                                                     std::string_view latest_user_text,
                                                     const llm::MissionDecision& decision, std::uint64_t now_ms) {
  // Lets a caller pass any session; the tracking rules themselves need an existing mission.
  if (!session.mission) return MissionUpdateOutcome::kept;
  return apply_mission_decision(*session.mission, latest_user_text, decision, now_ms);
}

std::vector<std::string> recent_user_texts(const std::vector<llm::AnthropicMessage>& history) {
  std::vector<std::string> texts;
  // Walks from the newest message back, so the count limit drops the oldest. With eight user
  // entries it collects the 8th down to the 3rd, and the return reverses them to run from 3rd to
  // 8th.
  for (auto it = history.rbegin(); it != history.rend() && texts.size() < recent_user_text_count; ++it) {
    if (it->role != "user") continue;
    const std::string* text = first_text_block(*it);
    // A user entry without a text block still adds an empty string and takes one of the six
    // places.
    texts.emplace_back(text ? infra::trim_whitespace(*text) : std::string_view());
  }
  return {texts.rbegin(), texts.rend()};
}

bool route_session_mission(const MissionRouterInput& input) {
  // The session must already have a mission, as the optional is read without a test. The copy
  // gives the classifier a snapshot separate from the session that is updated below.
  const runtime::SessionMission mission = *input.session.mission;
  const std::vector<std::string> recent = recent_user_texts(input.history);

  // The call ends at once when its stop token fires; the timer fires it
  // when the limit passes first.
  std::stop_source deadline;
  std::jthread timer([&deadline, limit = infra::slow_constant(mission_router_time_limit)](std::stop_token done) {
    if (infra::sleep_for(limit, done)) deadline.request_stop();
  });
  auto decision = llm::classify_session_mission(input.service, input.session_id, mission, input.latest_user_text,
                                                recent, deadline.get_token());
  // Stopping the timer before joining it spares the caller the rest of the limit. After the join
  // the deadline's state is final, so the branch below can tell a time-out from another failure.
  timer.request_stop();
  timer.join();

  // Only a missing decision is a failure; one that arrives as the deadline fires is still applied.
  if (!decision) {
    if (deadline.stop_requested()) {
      infra::log_args("INFO", "[session-mission] Mission router timed out for request {} after {}s",
                      input.request_id, mission_router_time_limit.count());
      infra::log_event("WARN", "session.mission.router_failed",
                       Json{{"request_id", input.request_id}, {"reason", "timeout"}});
    } else {
      infra::log_args("INFO", "[session-mission] Mission router failed for request {}: {}", input.request_id,
                      decision.error());
      infra::log_event("WARN", "session.mission.router_failed",
                       Json{{"request_id", input.request_id},
                            {"reason", infra::truncate_value(decision.error(), router_reason_chars)}});
    }
    return false;
  }
  // The clock is read after the model call, so the mission's update time is when the decision was
  // applied, not when routing began.
  const MissionUpdateOutcome outcome =
      apply_mission_decision_for_turn(input.session, input.latest_user_text, *decision, infra::now_unix_millis());
  infra::log_event("INFO", "session.mission.route",
                   Json{{"request_id", input.request_id},
                        {"relation", llm::mission_relation_debug_name(decision->relation)},
                        {"confidence", decision->confidence},
                        {"outcome", infra::EnumSpelling<MissionUpdateOutcome>::names[static_cast<int>(outcome)]}});
  // A decision that was kept or needs confirmation returns false like a failure does, since in
  // each case the mission is unchanged.
  return outcome == MissionUpdateOutcome::refined || outcome == MissionUpdateOutcome::reset;
}

}  // namespace ostrel::chat
