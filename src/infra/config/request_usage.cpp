#include "infra/config/request_usage.hpp"

#include <cstdio>
#include <filesystem>

#include "infra/files/atomic_file.hpp"
#include "infra/text/json.hpp"
#include "infra/files/snapshot_file_writer.hpp"
#include "infra/files/user_data_paths.hpp"

namespace ostrel::infra {
namespace fs = std::filesystem;

namespace {

constexpr const char* kUsageFileName = ".usage";

SnapshotFileWriter& usage_writer() {
  static auto* writer = new SnapshotFileWriter;
  return *writer;
}

std::expected<void, std::string> write_usage_file(const UsageState& state) {
  auto dir = app_state_dir();
  if (!dir) return std::unexpected(dir.error());
  return write_file_atomic(*dir / kUsageFileName, usage_state_to_json_text(state), kPrivateFileMode);
}

std::expected<void, std::string> save_numbered(std::uint64_t sequence, const UsageState& state) {
  return usage_writer().write(sequence, [&] { return write_usage_file(state); });
}

}  // namespace

std::string usage_state_to_json_text(const UsageState& state) { return json_dump(write_json(state)); }

std::expected<UsageState, std::string> usage_state_from_json_text(std::string_view text) {
  auto value = parse_ordered_json_limited(text);
  if (!value) return std::unexpected(value.error());
  return read_json<UsageState>(*value);
}

UsageState load_usage_state() {
  auto dir = app_state_dir();
  if (!dir) return {};
  fs::path path = *dir / kUsageFileName;
  std::error_code ec;
  if (!fs::exists(path, ec) || ec) return {};
  auto text = read_own_record_to_string(path);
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
