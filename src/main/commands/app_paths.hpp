#pragma once
// The answer of `get_app_paths`: the application-data folder, the user-data
// root and the limit of concurrently running chat requests.
#include <cstddef>
#include <expected>
#include <string>

#include "infra/records/record.hpp"

namespace ostrel::main {

struct AppPaths {
  std::string app_data_dir;
  std::string workspaces_dir;  // the user-data root
  std::size_t max_concurrent_tasks = 0;

  static constexpr infra::RecordForm form{.name = "AppPaths"};
  static void describe(auto& f, auto& r) {
    f.required("app_data_dir", r.app_data_dir);
    f.required("workspaces_dir", r.workspaces_dir);
    f.required("max_concurrent_tasks", r.max_concurrent_tasks);
  }
};

std::expected<AppPaths, std::string> get_app_paths_impl();

}  // namespace ostrel::main
