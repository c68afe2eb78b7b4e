#pragma once
// The stop token of the call the current thread is running (a tool call of a
// chat turn), for the layers below that start children on its behalf without
// a token passed down to them: the managed runtime's uv children end when the
// call is stopped. A thread runs one call at a time; outside one the token is
// empty and never stops.
#include <stop_token>

namespace ostrel::infra {

// While a value lives, `current_call_stop()` on this thread is `token`.
class CurrentCallStop {
 public:
  explicit CurrentCallStop(std::stop_token token);
  ~CurrentCallStop();
  CurrentCallStop(const CurrentCallStop&) = delete;
  CurrentCallStop& operator=(const CurrentCallStop&) = delete;

 private:
  std::stop_token previous_;
};

std::stop_token current_call_stop();

}  // namespace ostrel::infra
