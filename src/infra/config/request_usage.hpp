#pragma once
// The request counters and their file `.state/.usage`.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "infra/records/record.hpp"

namespace ostrel::infra {

struct UsageState {
  std::optional<std::string> current_day;   // day key of `daily_count`, e.g. 2025-03-14
  std::uint32_t daily_count = 0;
  std::optional<std::string> current_hour;  // hour key of `hourly_count`, e.g. 2025-03-14T09
  std::uint32_t hourly_count = 0;

  bool operator==(const UsageState&) const = default;

  static constexpr RecordForm form{.name = "UsageState",
                                   .wording = usage_wording,
                                   .not_a_record = "invalid type: expected a usage object"};
  static void describe(auto& f, auto& r) {
    f.nullable("current_day", r.current_day);
    f.defaulted("daily_count", r.daily_count);
    f.nullable("current_hour", r.current_hour);
    f.defaulted("hourly_count", r.hourly_count);
  }
};

// Compact JSON with all four keys in declared order (absent keys as null).
std::string usage_state_to_json_text(const UsageState& state);
// Keys may be missing (a count also, but not null); unknown keys are ignored;
// text that is not JSON fails with the parser's message.
std::expected<UsageState, std::string> usage_state_from_json_text(std::string_view text);

// The stored counters, or the empty state when there is no readable file. A
// file whose content is not a usage record is reported on standard error and deleted.
UsageState load_usage_state();

// Saves the file (atomically, serialised with every other write of it) on a
// thread of its own and returns at once. A snapshot numbered by
// `next_usage_snapshot_sequence` is skipped when a later-numbered one was
// already written.
std::uint64_t next_usage_snapshot_sequence();
void persist_usage_state_async(UsageState state, std::uint64_t sequence);

// Test hook: waits until no save is running.
void wait_for_usage_writes();

}  // namespace ostrel::infra
