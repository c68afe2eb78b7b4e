/*
 * Sizes a small pool from the CPU affinity mask and runs one callback per worker index, with the
 * caller taking index 0. Helpers are joined when their vector is destroyed, so the function cannot
 * return while one is still running.
 */
#include "tools/files/search/search_threads.hpp"

#include <sched.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "tools/files/confined_open.hpp"

namespace ostrel::tools {

std::size_t search_thread_count(std::size_t work_items) {
  constexpr std::size_t kMaxThreads = 8;
  std::size_t cpus = 1;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    cpus = static_cast<std::size_t>(std::max(CPU_COUNT(&allowed), 1));
  }
  // With 0 items the lower bound still gives 1; 16 CPUs and 20 items give 16, cut to 8.
  return std::clamp<std::size_t>(std::min(cpus, work_items), 1, kMaxThreads);
}

void run_search_workers(std::size_t count, const std::function<void(std::size_t worker)>& work) {
  std::vector<std::jthread> helpers;
  std::vector<std::size_t> unstarted;
  // The helpers open files under the call's roots; the call outlives them.
  const ToolPathRoots* roots = current_tool_path_roots();
  for (std::size_t worker = 1; worker < count; ++worker) {
    try {
      // `work` is captured by reference, which holds because each jthread joins before this
      // function returns.
      helpers.emplace_back([&work, worker, roots] {
        LentToolPathScope lent(roots);
        work(worker);
      });
    } catch (const std::system_error&) {
      unstarted.push_back(worker);  // out of threads: its share runs here instead
    }
  }
  work(0);
  for (std::size_t worker : unstarted) work(worker);
}

}  // namespace ostrel::tools
