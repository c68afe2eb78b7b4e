#pragma once
// The answer of `get_app_paths`, the first answer the interface's chat side
// reads at start-up: the application's folders, the limit of concurrently
// running chat requests and the names of the commands this core has.
#include <cstdint>
#include <string>
#include <vector>

#include "infra/records/record.hpp"

namespace ostrel::main {

struct AppPaths {
  std::string app_data_dir;
  std::string workspaces_dir;
  std::uint64_t max_concurrent_tasks = 0;
  // Every command of the table, sorted: the interface hides what needs a
  // command missing here instead of calling it.
  std::vector<std::string> commands;

  static constexpr infra::RecordForm form{.name = "AppPaths"};
  static void describe(auto& f, auto& r) {
    f.required("app_data_dir", r.app_data_dir);
    f.required("workspaces_dir", r.workspaces_dir);
    f.required("max_concurrent_tasks", r.max_concurrent_tasks);
    f.required("commands", r.commands);
  }
};

}  // namespace ostrel::main
