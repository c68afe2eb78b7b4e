#pragma once
// The device id of this installation, kept in "telemetry_device_id" in the
// user-data root: derived from the machine's platform identifier when one can
// be read, a random UUID otherwise.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::telemetry {

struct DeviceId {
  std::string id;
  bool created = false;  // true when the file was written by this call
};

// Reads the file (trimmed); when it is missing or blank, makes a new id and
// writes it. A failed write is "Failed to write device_id: {}".
std::expected<DeviceId, std::string> get_or_create_device_id();

// The machine's platform identifier (/etc/machine-id, trimmed); nullopt when
// it cannot be read or is blank.
std::optional<std::string> read_platform_id();

// 64 lower-case hexadecimal digits: SHA-256 of the fixed prefix followed by the
// platform identifier. The prefix must never change: it decides a machine's id.
std::string device_id_from_platform_id(std::string_view platform_id);

}  // namespace ostrel::telemetry
