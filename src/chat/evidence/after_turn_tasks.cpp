#include "chat/evidence/after_turn_tasks.hpp"

#include "infra/concurrency/cancellable_wait.hpp"

namespace ostrel::chat {

CallLimit::CallLimit(std::chrono::milliseconds limit, std::stop_token shutdown)
    : on_shutdown_(std::move(shutdown), std::function<void()>([this] { stop_.request_stop(); })),
      timer_([this, limit](std::stop_token done) {
        if (!infra::sleep_for(limit, done)) return;
        timed_out_.store(true);
        stop_.request_stop();
      }) {}

}  // namespace ostrel::chat
