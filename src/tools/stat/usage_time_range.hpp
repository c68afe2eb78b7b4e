#pragma once
// The stretch of local calendar days a "range" call of the `stat` tool's
// usage action asks for: `preset` ("today", "yesterday", "this_week",
// "this_month", "local_date" with `local_date`, "last_n_days" with `days`,
// "custom" with `from_date` and `to_date`, the default), each bound the start
// of a local day. The error texts are the tool's answers to the model.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// start <= timestamp_ms < end.
struct UsageTimeRange {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;

  bool contains(std::uint64_t timestamp_ms) const { return start_ms <= timestamp_ms && timestamp_ms < end_ms; }
  bool operator==(const UsageTimeRange&) const = default;
};

std::expected<UsageTimeRange, std::string> usage_time_range_from_input(const infra::Json& input);

// A "custom" bound: none when `key` is missing, else the start of its date
// (of the day after it for the end bound).
std::expected<std::optional<std::uint64_t>, std::string> parse_local_date_boundary_ms(const infra::Json& input,
                                                                                      std::string_view key,
                                                                                      bool end_bound);

}  // namespace ostrel::tools
