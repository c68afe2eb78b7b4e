#pragma once
// What a running request has streamed of its answer, kept on disk while it
// runs, so that a crash or a kill of the program keeps what the user saw: one
// small record per request in the private folder `.state/streamed_answers` of
// the user-data root, replaced whole (written beside it and renamed over it),
// and removed once the request has ended and said so to the windows.
//
// The stored chat is the page's; the record only stands in for the answer
// while the page's own saves may lag. A start that finds records left by a
// killed run writes each one into its session's stored chat: the assistant
// message of that request, when it was never finished, gets the longer of
// its stored text and the record's, and the "interrupted" status with the
// words a page gives an answer the core stopped running; then the record goes.
// An answer left empty and unfinished with no record (a version of the
// program that kept none was killed while it streamed, or a kill came before
// the request began) gets the same status and words at that start.
#include <expected>
#include <string>
#include <string_view>

#include "infra/records/record.hpp"
#include "runtime/session_store.hpp"

namespace ostrel::runtime {

struct StreamedAnswer {
  std::string request_id;
  std::string session_id;
  // The answer's text as the page shows it while it streams: every draft text the request sent, in order.
  std::string text;

  static constexpr infra::RecordForm form{.name = "StreamedAnswer"};
  static void describe(auto& f, auto& r) {
    f.required("request_id", r.request_id);
    f.required("session_id", r.session_id);
    f.defaulted("text", r.text);
  }
};

// What a page stores as the end of an answer the core stopped running; the
// start after a crash gives a cut answer the same words.
inline constexpr std::string_view answer_not_running_error =
    "The core stopped running this request before the answer was complete.";

// Replaces the request's record, unsynced: a crash or a kill of the program
// leaves the system's cache, which holds it, to the next start, so no step of
// the request waits on the disk for it. A crash of the system may leave it
// older, empty or gone, which the start takes as it takes a stale or
// unreadable record; the page's stored chat is the copy that is synced.
std::expected<void, std::string> write_streamed_answer(const StreamedAnswer& answer);
// Removes the request's record; a missing one is no error.
void remove_streamed_answer(std::string_view request_id);

// At start-up, before any command: the records a killed run left, written
// into their stored chats as above, then removed. A record that cannot be
// read (a link, FIFO, device or folder standing there, which is neither
// followed nor waited on, or a file past 16 MiB), whose session id names no
// session folder or whose chat holds no unfinished message of its request is
// removed too; a chat that cannot be read or saved keeps its record for the
// next start. Then every assistant message left empty and unfinished in a
// stored chat (no turn runs yet) is marked cut off the same way: the first
// start looks at every chat, a later one only at the chats whose file changed
// since the last sweep that settled all it found began (less a minute), which
// `.state/answers_swept_at` records.
void settle_streamed_answers_after_crash(SessionStore& store);

}  // namespace ostrel::runtime
