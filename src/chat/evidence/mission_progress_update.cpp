// The mission's progress after a completed turn: the progress curator reads
// the mission, the user's message and the final answer in the background; its
// progress is stored only while the mission is still the one it was computed
// for and no later-numbered update was stored first.
#include <memory>
#include <variant>

#include "chat/evidence/after_turn_tasks.hpp"
#include "chat/evidence/after_turn_updates.hpp"
#include "infra/clock.hpp"
#include "infra/concurrency/cancellable_wait.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "llm/oneshot/memory_calls.hpp"
#include "runtime/session_access.hpp"

namespace ostrel::chat {

namespace {

using infra::Json;

constexpr std::size_t curator_reason_chars = 160;
constexpr std::string_view mission_event = "session.mission.progress";

// A snapshot taken when the turn ends. The curator works on this copy of the mission even if the
// session's mission changes meanwhile, and the store call later decides whether the result still
// applies.
struct MissionJob {
  std::shared_ptr<runtime::SessionStore> sessions;
  std::string session_id;
  std::string request_id;
  runtime::SessionMission mission;
  std::string user_text;
  std::string final_answer;
  std::uint64_t update_seq = 0;
  llm::LlmService service;
};

// `timed_out` is set only together with an error in `progress`, so it has to be checked first;
// otherwise a timeout would be reported as an ordinary curator failure.
struct CuratorAnswer {
  std::expected<llm::MissionProgress, std::string> progress;
  bool timed_out = false;
};

CuratorAnswer await_mission_progress_curator_with_timeout(const MissionJob& job, std::stop_token shutdown) {
  // Joins the time limit and the shutdown signal, and its token is the one the curator call is
  // given. It must stay alive until the call has returned and the timeout has been read.
  const infra::CallLimit limit(infra::slow_constant(mission_progress_time_limit), std::move(shutdown));
  CuratorAnswer answer{llm::curate_session_mission_progress(job.service, job.session_id, job.mission, job.user_text,
                                                            job.final_answer, limit.token())};
  answer.timed_out = !answer.progress && limit.timed_out();
  return answer;
}

void log_curator_failed(const MissionJob& job, std::string_view reason) {
  infra::log_event("WARN", mission_event,
                   Json{{"request_id", job.request_id},
                        {"status", "curator_failed"},
                        {"reason", infra::truncate_value(reason, curator_reason_chars)}});
}

// Turns the store's answer into one log event. Progress that was updated but could not be
// persisted is reported as `persist_failed` and not also as `updated`.
void log_store_outcome(const MissionJob& job, const runtime::MissionProgressUpdateOutcome& outcome) {
  if (const auto* stored = std::get_if<runtime::MissionProgressUpdated>(&outcome)) {
    if (stored->persist_error) {
      infra::log_event("WARN", mission_event,
                       Json{{"request_id", job.request_id},
                            {"status", "persist_failed"},
                            {"reason", infra::truncate_value(*stored->persist_error, curator_reason_chars)}});
      return;
    }
    infra::log_event("INFO", mission_event,
                     Json{{"request_id", job.request_id},
                          {"status", "updated"},
                          {"progress_revision", stored->progress_revision},
                          {"update_seq", job.update_seq}});
  } else if (const auto* stale = std::get_if<runtime::MissionProgressStaleRevision>(&outcome)) {
    // Logs the stored number beside this job's own, which helps tell the causes apart: a current
    // number of 12 against an `update_seq` of 11 means a later-numbered update was stored first.
    infra::log_event("WARN", mission_event,
                     Json{{"request_id", job.request_id},
                          {"status", "dropped_stale_revision"},
                          {"current_revision", stale->revision},
                          {"current_progress_update_seq", stale->progress_update_seq},
                          {"update_seq", job.update_seq}});
  } else {
    // Takes whatever outcome the two tests above did not match, so an alternative added to the
    // variant would be logged as a missing mission until it gets a branch.
    infra::log_event("WARN", mission_event, Json{{"request_id", job.request_id}, {"status", "no_current_mission"}});
  }
}

// Handles the timeout, then other failures, and only then stores. Each path logs one event, and
// progress is dereferenced only once it is known to be there.
void run_mission_job(const MissionJob& job, std::stop_token shutdown) {
  const CuratorAnswer answer = await_mission_progress_curator_with_timeout(job, shutdown);
  if (answer.timed_out) {
    infra::log_event("WARN", mission_event,
                     Json{{"request_id", job.request_id},
                          {"status", "timeout"},
                          {"timeout_secs", mission_progress_time_limit.count()},
                          {"update_seq", job.update_seq}});
    return;
  }
  if (!answer.progress) {
    // The shutdown token was passed on as a copy, so it can still be asked here whether the stop
    // explains the failure.
    log_curator_failed(job, shutdown.stop_requested() ? "the application is shutting down" : answer.progress.error());
    return;
  }
  // The timestamp is taken when the result is stored, not when the turn ended, while `update_seq`
  // still carries the order of starting.
  log_store_outcome(job, runtime::update_session_mission_progress_if_current(
                             *job.sessions, job.session_id, llm::to_session_progress(*answer.progress),
                             infra::now_unix_millis(), job.update_seq));
}

void log_mission_skipped(const AfterTurnUpdate& update, std::string_view status) {
  infra::log_event("INFO", mission_event, Json{{"request_id", update.request_id}, {"status", status}});
}

}  // namespace

void spawn_mission_progress_update_after_completion(const AfterTurnUpdate& update) {
  if (!update.session.mission) return log_mission_skipped(update, "skipped_no_mission");
  // A missing message and one of only white space both become an empty view and are skipped alike.
  // The view points into `update`, which is why the job below makes a string of it.
  const std::string_view user_text = update.user_text ? infra::trim_whitespace(*update.user_text) : "";
  if (user_text.empty()) return log_mission_skipped(update, "skipped_no_user_text");

  // The update number is drawn here and not on the job's thread, so numbers follow the order in
  // which updates were started, not the order in which curators finish. If one turn draws 100 and
  // the next 101, and 101 is stored first, the slower 100 is dropped as stale. Turns skipped above
  // draw no number.
  const auto job = std::make_shared<const MissionJob>(MissionJob{.sessions = update.manager.sessions,
                                                                 .session_id = update.session_id,
                                                                 .request_id = update.request_id,
                                                                 .mission = *update.session.mission,
                                                                 .user_text = std::string(user_text),
                                                                 .final_answer = update.final_content,
                                                                 .update_seq = next_mission_progress_update_seq(),
                                                                 .service = update.service});
  // The lambda holds its own share of the job, keeping it alive for the thread, while the local
  // pointer stays usable for the failure log.
  auto started = update.manager.after_turn_tasks->runner.spawn(
      [job](std::stop_token shutdown) { run_mission_job(*job, shutdown); });
  if (!started) log_curator_failed(*job, started.error());
}

}  // namespace ostrel::chat
