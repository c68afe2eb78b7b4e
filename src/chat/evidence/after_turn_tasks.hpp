#pragma once
// The threads of the after-turn updates (each model call of an update runs
// under an infra::CallLimit). An update is not tied to its request: nothing
// the request does stops it. The application's exit stops the updates with
// the other background workers, and the last copy of the chat manager stops
// and joins them, so no update outlives the session store it writes to.
#include "infra/concurrency/shutdown.hpp"
#include "infra/concurrency/task_runner.hpp"

namespace ostrel::chat {

struct AfterTurnTasks {
  infra::TaskRunner runner{"after-turn updates", 32};
  // Declared after the runner, so it is dropped first.
  infra::WorkerRegistry::Registration registration = infra::background_workers().add("after-turn updates", runner);
};

}  // namespace ostrel::chat
