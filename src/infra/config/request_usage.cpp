#include "infra/config/request_usage.hpp"

#include <cstdio>
#include <filesystem>
#include <limits>

#include "infra/files/atomic_file.hpp"
#include "infra/text/json.hpp"
#include "infra/files/snapshot_file_writer.hpp"
#include "infra/files/user_data_paths.hpp"

namespace ostrel::infra {
namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = ".usage";

SnapshotFileWriter& usage_writer() {
  static auto* writer = new SnapshotFileWriter;
  return *writer;
}

std::expected<std::optional<std::string>, std::string> read_key(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return std::unexpected(std::string("invalid type for `") + key + "`: expected a string");
  return std::optional<std::string>{it->get<std::string>()};
}

std::expected<std::uint32_t, std::string> read_count(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return 0u;
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
    return static_cast<std::uint32_t>(it->get<std::uint64_t>());
  }
  return std::unexpected(std::string("invalid value for `") + key + "`: expected an unsigned 32-bit integer");
}

std::expected<void, std::string> write_usage_file(const UsageState& state) {
  auto dir = app_state_dir();
  if (!dir) return std::unexpected(dir.error());
  return write_file_atomic(*dir / kFileName, usage_state_to_json_text(state));
}

std::expected<void, std::string> save_numbered(std::uint64_t sequence, const UsageState& state) {
  return usage_writer().write(sequence, [&] { return write_usage_file(state); });
}

}  // namespace

std::string usage_state_to_json_text(const UsageState& state) {
  OrderedJson out = OrderedJson::object();
  out["current_day"] = json_or_null(state.current_day);
  out["daily_count"] = state.daily_count;
  out["current_hour"] = json_or_null(state.current_hour);
  out["hourly_count"] = state.hourly_count;
  return json_dump(out);
}

std::expected<UsageState, std::string> usage_state_from_json_text(std::string_view text) {
  Json value;
  try {
    value = Json::parse(text);
  } catch (const Json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
  if (!value.is_object()) return std::unexpected("invalid type: expected a usage object");
  UsageState state;
  auto day = read_key(value, "current_day");
  if (!day) return std::unexpected(day.error());
  auto daily = read_count(value, "daily_count");
  if (!daily) return std::unexpected(daily.error());
  auto hour = read_key(value, "current_hour");
  if (!hour) return std::unexpected(hour.error());
  auto hourly = read_count(value, "hourly_count");
  if (!hourly) return std::unexpected(hourly.error());
  return UsageState{std::move(*day), *daily, std::move(*hour), *hourly};
}

UsageState load_usage_state() {
  auto dir = app_state_dir();
  if (!dir) return {};
  fs::path path = *dir / kFileName;
  std::error_code ec;
  if (!fs::exists(path, ec) || ec) return {};
  auto text = read_file_to_string(path);
  if (!text) return {};
  auto state = usage_state_from_json_text(*text);
  if (!state) {
    std::fprintf(stderr, "[request_usage] Corrupted persisted request usage, resetting: %s\n", state.error().c_str());
    fs::remove(path, ec);
    return {};
  }
  return *state;
}

std::uint64_t next_usage_snapshot_sequence() { return usage_writer().next_sequence(); }

void persist_usage_state_async(UsageState state, std::uint64_t sequence) {
  usage_writer().spawn([sequence, state = std::move(state)] {
    if (auto saved = save_numbered(sequence, state); !saved) {
      std::fprintf(stderr, "[request_usage] Failed to persist request usage: %s\n", saved.error().c_str());
    }
  });
}

void wait_for_usage_writes() { usage_writer().wait_idle(); }

}  // namespace ostrel::infra
