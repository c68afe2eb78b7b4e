/*
 * Saves a request's streamed draft text to one record, from a thread that sleeps until
 * add_progress reports something new. Each write carries the whole text so far. `mutex_` guards
 * the text and both flags and is released during the thread's disk writes, so streaming callers do
 * not wait for them. The destructor stops the thread, then removes the record or, after
 * keep_through_exit, writes any unwritten rest and leaves it.
 */
#include "chat/requests/streamed_answer_keeper.hpp"

#include <chrono>
#include <utility>

#include "infra/config/slow_constants.hpp"
#include "infra/log/log.hpp"
#include "runtime/streamed_answers.hpp"

namespace ostrel::chat {

namespace {

// A record of one request replaced at most this often: what a crash can lose.
constexpr std::chrono::milliseconds kWriteInterval{1000};

bool is_draft_text(const infra::OrderedJson& progress) {
  if (!progress.is_object()) return false;
  const auto type = progress.find("type");
  const auto role = progress.find("textRole");
  return type != progress.end() && *type == "text" && role != progress.end() && *role == "draft";
}

}  // namespace

StreamedAnswerKeeper::StreamedAnswerKeeper(std::string request_id, std::string session_id)
    : request_id_(std::move(request_id)), session_id_(std::move(session_id)) {
  // Before the turn begins: a kill at any later point finds the request's record.
  write({.request_id = request_id_, .session_id = session_id_});
  writer_ = std::jthread([this](std::stop_token stop) { keep(std::move(stop)); });
}

void StreamedAnswerKeeper::add_progress(const infra::OrderedJson& progress) {
  if (!is_draft_text(progress)) return;
  const auto text = progress.find("text");
  if (text == progress.end() || !text->is_string() || text->get_ref<const std::string&>().empty()) return;
  {
    std::lock_guard lock(mutex_);
    text_ += text->get_ref<const std::string&>();
    unwritten_ = true;
  }
  wake_.notify_one();
}

void StreamedAnswerKeeper::keep_through_exit() {
  std::lock_guard lock(mutex_);
  kept_through_exit_ = true;
}

StreamedAnswerKeeper::~StreamedAnswerKeeper() {
  // Joined first, because a write still under way could put the record back after its removal.
  writer_.request_stop();
  if (writer_.joinable()) writer_.join();
  std::unique_lock lock(mutex_);
  if (!kept_through_exit_) {
    lock.unlock();
    runtime::remove_streamed_answer(request_id_);
  } else if (unwritten_) {
    runtime::StreamedAnswer answer{.request_id = request_id_, .session_id = session_id_, .text = text_};
    lock.unlock();
    write(answer);
  }
}

void StreamedAnswerKeeper::write(const runtime::StreamedAnswer& answer) {
  if (auto written = runtime::write_streamed_answer(answer); !written)
    infra::log_args("WARN", "[chat] Could not keep the streamed answer of request {}: {}", request_id_,
                    written.error());
}

void StreamedAnswerKeeper::keep(std::stop_token stop) {
  const auto interval = infra::slow_constant(kWriteInterval);
  std::unique_lock lock(mutex_);
  // A stop ends the loop with `unwritten_` still set if text is waiting, which leaves that text to
  // the destructor.
  while (wake_.wait(lock, stop, [this] { return unwritten_; }) && !stop.stop_requested()) {
    runtime::StreamedAnswer answer{.request_id = request_id_, .session_id = session_id_, .text = text_};
    // Cleared before unlocking, so text that arrives during the write sets it again and leads to
    // another write.
    unwritten_ = false;
    lock.unlock();
    write(answer);
    lock.lock();
    // The next write waits out the interval, or the request's end.
    wake_.wait_for(lock, stop, interval, [] { return false; });
  }
}

}  // namespace ostrel::chat
