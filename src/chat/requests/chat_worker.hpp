#pragma once
// The one task that carries an admitted request to its end: runs the turn,
// contains any failure that escapes it, tidies the session's unfinished
// transactional writes, releases the request and reports a stop ("chat:done"
// "[Stopped by user]"), a failure or a crash ("chat:error"). A turn that
// finished has sent its own "chat:done"; the worker holds it back until the
// request is released, so the next message of the session is admitted once
// the answer is seen.
#include <chrono>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "app/chat_request.hpp"
#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "chat/requests/streamed_answer_keeper.hpp"

namespace ostrel::chat {

// The turn the worker runs: `process_chat`, or a test's stand-in.
using ChatTurnRunner = std::function<std::expected<void, std::string>(
    ChatApp&, ChatManager&, std::string_view, const std::stop_token&, const app::ChatRequest&)>;

struct ChatWorkerJob {
  ChatApp app;
  ChatManager manager;  // shares every part with the registered manager
  app::ChatRequest request;
  std::string request_id;
  std::string session_id;
  std::stop_token token;
  std::chrono::steady_clock::time_point started;
  ChatTurnRunner turn;  // empty: process_chat
  // Made before the request is answered, so its record exists before any page
  // stores the request's empty answer; empty: the worker makes it. Ends with the job.
  std::shared_ptr<StreamedAnswerKeeper> streamed_answer;
};

// Runs on the calling thread until the request is released and reported.
void run_chat_worker(ChatWorkerJob job);

// The text of a caught failure: an exception's or a thrown text's own words,
// "unknown panic payload" for anything else.
std::string panic_payload_to_string(const std::exception_ptr& payload);

}  // namespace ostrel::chat
