#pragma once
// The threads grep and find spread their work over: one per CPU this process
// may run on, at most eight, and never more than there is work for.
#include <cstddef>
#include <functional>

namespace ostrel::tools {

std::size_t search_thread_count(std::size_t work_items);

// Runs `work(worker)` for worker 0 .. count-1, worker 0 on the calling thread,
// and returns once all have finished.
void run_search_workers(std::size_t count, const std::function<void(std::size_t worker)>& work);

}  // namespace ostrel::tools
