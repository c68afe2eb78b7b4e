#include "telemetry/device_id.hpp"

#include <fmt/core.h>

#include "infra/files/atomic_file.hpp"
#include "infra/hashing.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::telemetry {

namespace {

constexpr std::string_view kDeviceIdFileName = "telemetry_device_id";
constexpr std::string_view kPlatformIdFile = "/etc/machine-id";
// purpose : scheme version : platform : (29 ASCII characters)
constexpr std::string_view kDeviceIdPrefix = "telemetry_device_id:v1:linux:";
static_assert(kDeviceIdPrefix.size() == 29);

}  // namespace

std::string device_id_from_platform_id(std::string_view platform_id) {
  std::string input(kDeviceIdPrefix);
  input += platform_id;
  return infra::sha256_hex(input);
}

std::optional<std::string> read_platform_id() {
  auto text = infra::read_file_to_string(std::string(kPlatformIdFile));
  if (!text) return std::nullopt;
  auto id = infra::trim_whitespace(*text);
  if (id.empty()) return std::nullopt;
  return std::string(id);
}

std::expected<DeviceId, std::string> get_or_create_device_id() {
  auto root = infra::user_data_root_dir();
  if (!root) return std::unexpected(root.error());
  auto path = *root / kDeviceIdFileName;
  if (auto stored = infra::read_own_record_to_string(path)) {
    auto id = infra::trim_whitespace(*stored);
    if (!id.empty()) return DeviceId{std::string(id), false};
  }
  auto platform_id = read_platform_id();
  std::string id = platform_id ? device_id_from_platform_id(*platform_id) : infra::uuid_v4();
  if (auto written = infra::write_file_atomic(path, id, infra::kPrivateFileMode); !written) {
    return std::unexpected(fmt::format("Failed to write device_id: {}", written.error()));
  }
  return DeviceId{std::move(id), true};
}

}  // namespace ostrel::telemetry
