#include "chat/requests/chat_worker.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/core.h>

#include "app/chat_events.hpp"
#include "chat/requests/approvals.hpp"
#include "chat/requests/response_channel.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/requests/streamed_answer_keeper.hpp"
#include "tools/files/write/transactional_write_temps.hpp"
#include "tools/tool_results/unfinished_artifacts.hpp"
#include "chat/turn/process_chat.hpp"
#include "infra/log/log.hpp"
#include "infra/text/user_secrets.hpp"
#include "runtime/session_access.hpp"

namespace ostrel::chat {

namespace {

using infra::Json;

struct TurnOutcome {
  enum class Kind { completed, failed, panicked } kind = Kind::completed;
  std::string text;  // the error or the panic text
};

// The turn's events pass straight on, except its own final "chat:done" or
// "chat:error", which waits until the request is released: a message sent
// as soon as the answer shows is then admitted. The approvals its progress
// asks for are followed, so those the turn leaves open are resolved at its
// end, and the answer it streams is kept on disk (by the job's keeper, which
// ends with the job, after the request's end is told). Lives as long as the worker.
struct FinalEventRelay {
  explicit FinalEventRelay(ChatWorkerJob& job) : app(with_events(job.app, relay)), streamed_answer(*job.streamed_answer) {
    relay.attach_window([this, &job](std::string_view event, const infra::IpcJson& payload) {
      if (event == app::chat_progress_event) {
        remember_progress_of(job, payload);
        if (const auto progress = payload.find("progress"); progress != payload.end()) {
          approvals.follow(*progress);
          streamed_answer.add_progress(*progress);
        }
      }
      if (is_final_event_of(event, payload, job.request_id)) {
        std::lock_guard lock(mutex);
        if (!held) {
          held.emplace(std::string(event), payload);
          return;
        }
      }
      job.app.events.emit(event, payload);
    });
  }

  // Kept before the window sees it, so a window that attaches again reads it.
  static void remember_progress_of(ChatWorkerJob& job, const infra::IpcJson& payload) {
    const auto request = payload.find("request_id");
    const auto progress = payload.find("progress");
    if (request == payload.end() || !request->is_string() || request->get<std::string>() != job.request_id) return;
    if (progress != payload.end()) remember_request_progress(job.manager, job.request_id, *progress);
  }

  static bool is_final_event_of(std::string_view event, const infra::IpcJson& payload, const std::string& id) {
    if (event != app::chat_done_event && event != app::chat_error_event) return false;
    const auto found = payload.find("request_id");
    return found != payload.end() && found->is_string() && found->get<std::string>() == id;
  }

  void send_held(infra::EventEmitter& events) {
    std::lock_guard lock(mutex);
    if (held) events.emit(held->first, held->second);
  }

  infra::EventEmitter relay;
  ChatApp app;
  OpenApprovals approvals;
  StreamedAnswerKeeper& streamed_answer;
  std::mutex mutex;
  std::optional<std::pair<std::string, infra::IpcJson>> held;
};

TurnOutcome run_turn(ChatWorkerJob& job, ChatApp& app) {
  try {
    auto result = job.turn ? job.turn(app, job.manager, job.request_id, job.token, job.request)
                           : process_chat(app, job.manager, job.request_id, job.token, job.request);
    if (result) return {};
    return {TurnOutcome::Kind::failed, std::move(result.error())};
  } catch (...) {
    return {TurnOutcome::Kind::panicked, panic_payload_to_string(std::current_exception())};
  }
}

// Only a live session can hold writes of this turn; the change runs under the
// session map's lock so nothing another thread stored meanwhile is lost.
void tidy_transactional_writes(ChatWorkerJob& job) {
  if (!runtime::find_session_state(*job.manager.sessions, job.session_id)) return;
  std::size_t cleared = 0;
  std::filesystem::path session_dir;
  auto changed = runtime::change_session_state(*job.manager.sessions, job.session_id,
                                               [&](runtime::SessionState& session) -> std::expected<void, std::string> {
                                                 cleared = tools::cleanup_pending_file_writes(session);
                                                 session_dir = session.session_dir;
                                                 return {};
                                               });
  if (!changed) return;
  const std::size_t removed = tools::cleanup_session_transactional_write_temps(session_dir, {});
  if (cleared > 0 || removed > 0)
    infra::log_event("INFO", "files.transactional.cleanup",
                     Json{{"request_id", job.request_id},
                          {"session_id_hash", infra::hash_identifier(job.session_id)},
                          {"cleared_pending_writes", cleared},
                          {"removed_tmp_files", removed}});
}

// A crash of an earlier request may have left staged write files and tool
// result folders without a manifest behind; no write of this session is open
// while its new request has not begun its turn.
void remove_leftover_writes(const ChatWorkerJob& job) {
  auto session = runtime::find_session_state(*job.manager.sessions, job.session_id);
  if (!session || session->session_dir.empty()) return;
  tools::cleanup_session_transactional_write_temps(session->session_dir, {});
  tools::remove_unfinished_artifact_folders(session->session_dir);
}

}  // namespace

std::string panic_payload_to_string(const std::exception_ptr& payload) {
  try {
    std::rethrow_exception(payload);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text ? std::string(text) : std::string("unknown panic payload");
  } catch (...) {
  }
  return "unknown panic payload";
}

void run_chat_worker(ChatWorkerJob job) {
  if (!job.streamed_answer) job.streamed_answer = std::make_shared<StreamedAnswerKeeper>(job.request_id, job.session_id);
  remove_leftover_writes(job);
  FinalEventRelay final_event(job);
  TurnOutcome outcome = run_turn(job, final_event.app);
  // A stop abandons a tool waiting for an approval; the tool may wake after
  // the turn stopped listening, so the approvals still open are resolved here,
  // before the request's end is reported.
  const bool stopped = outcome.kind == TurnOutcome::Kind::failed && outcome.text == llm::request_cancelled_error;
  final_event.approvals.resolve_all(final_event.app, job.request_id,
                                    stopped ? llm::request_cancelled_error : std::string_view("Approval cancelled"));
  try {
    tidy_transactional_writes(job);
  } catch (...) {
    infra::log_args("WARN", "[chat] transactional write cleanup failed request={} error={}", job.request_id,
                    panic_payload_to_string(std::current_exception()));
  }
  release_running_request(job.manager, job.request_id, job.session_id);
  final_event.send_held(job.app.events);

  const auto dur_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                            job.started)
                          .count();
  const std::string session_hash = infra::hash_identifier(job.session_id);
  switch (outcome.kind) {
    case TurnOutcome::Kind::completed:
      infra::log_event("INFO", "chat.done",
                       Json{{"request_id", job.request_id}, {"session_id_hash", session_hash}, {"step", 0},
                            {"tool_calls", 0}, {"dur_ms", dur_ms}, {"status", "completed"}});
      return;
    case TurnOutcome::Kind::failed: {
      const bool cancelled = outcome.text == llm::request_cancelled_error;
      infra::log_event("WARN", cancelled ? "chat.cancelled" : "chat.done",
                       Json{{"request_id", job.request_id}, {"session_id_hash", session_hash}, {"step", 0},
                            {"tool_calls", 0}, {"dur_ms", dur_ms}, {"status", cancelled ? "cancelled" : "failed"},
                            {"error_code", infra::truncate_value(outcome.text, 120)}});
      if (cancelled) {
        job.app.events.emit(app::chat_done_event,
                            app::to_payload(app::DoneEvent{job.request_id, "[Stopped by user]"}));
      } else {
        job.app.events.emit(app::chat_error_event,
                            app::to_payload(app::ErrorEvent{job.request_id, infra::clean_outside_text(outcome.text)}));
      }
      return;
    }
    case TurnOutcome::Kind::panicked:
      infra::log_args("ERROR", "[chat] panic in worker request={} session={} panic={}", job.request_id,
                      job.session_id, outcome.text);
      infra::log_event("ERROR", "chat.panic",
                       Json{{"request_id", job.request_id}, {"session_id_hash", session_hash}, {"dur_ms", dur_ms},
                            {"status", "panic"}, {"error_code", infra::truncate_value(outcome.text, 120)}});
      job.app.events.emit(app::chat_error_event,
                          app::to_payload(app::ErrorEvent{job.request_id, infra::clean_outside_text(fmt::format(
                                                                              "Internal panic in chat worker: {}",
                                                                              outcome.text))}));
      return;
  }
}

}  // namespace ostrel::chat
