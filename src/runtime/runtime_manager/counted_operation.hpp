#pragma once
// One runtime operation as the janitor sees it: counted in
// ACTIVE_RUNTIME_ACTIVITY_COUNT from its first step to every way out, then,
// once the count is released and only after a success, the janitor scheduled
// with the reason the operation finished with.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/runtime_janitor/runtime_janitor.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"

namespace ostrel::runtime {

// The milliseconds an operation took, for its receipt.
inline std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

template <class T>
struct FinishedOperation {
  T value;
  std::string_view janitor_reason;
};

// `body` answers std::expected<FinishedOperation<T>, std::string>.
template <class Body>
auto run_counted_operation(Body&& body) -> std::expected<decltype(body()->value), std::string> {
  auto finished = [&] {
    RuntimeActivity activity;
    return body();
  }();
  if (!finished) return std::unexpected(std::move(finished.error()));
  schedule_runtime_cleanup(std::string(finished->janitor_reason));
  return std::move(finished->value);
}

}  // namespace ostrel::runtime
