#pragma once
// Keeps on disk what a running request has streamed of its answer
// (runtime/streamed_answers.hpp), so that a crash or a kill loses at most
// about the last second of it: the record is written when the request starts
// (before its turn), then again after new text, at most once a second and
// never once per piece, by a thread of its own, so the stream never waits on
// the disk. Its end (once the request's end is told) stops that thread and
// removes the record.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "infra/text/json.hpp"
#include "runtime/streamed_answers.hpp"

namespace ostrel::chat {

class StreamedAnswerKeeper {
 public:
  StreamedAnswerKeeper(std::string request_id, std::string session_id);
  ~StreamedAnswerKeeper();
  StreamedAnswerKeeper(const StreamedAnswerKeeper&) = delete;
  StreamedAnswerKeeper& operator=(const StreamedAnswerKeeper&) = delete;

  // One progress item the request sent: its draft text joins the answer. Any thread.
  void add_progress(const infra::OrderedJson& progress);
  // The program is leaving while the request runs: its end reaches no page
  // that could store it, so its end writes what streamed last and keeps the
  // record for the next start, which marks the answer cut off. Any thread.
  void keep_through_exit();

 private:
  void keep(std::stop_token stop);
  void write(const runtime::StreamedAnswer& answer);

  const std::string request_id_;
  const std::string session_id_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::string text_;
  bool unwritten_ = false;
  bool kept_through_exit_ = false;
  std::jthread writer_;
};

}  // namespace ostrel::chat
