/*
 * Turns IPC payloads into typed command arguments, handing back an error text when a payload does
 * not fit.
 */
#include "main/command_records.hpp"

#include "shell/payload_reader.hpp"

namespace ostrel::main {

std::expected<JsonObjectArgument, std::string> JsonObjectArgument::from_payload(const shell::IpcJson& value) {
  if (!value.is_object()) return std::unexpected(shell::invalid_type_message(value, "a map"));
  return JsonObjectArgument{value};
}

std::expected<RequestProfileArgument, std::string> RequestProfileArgument::from_payload(
    const shell::IpcJson& value) {
  // The IPC value is converted to infra::Json first, the type the profile reader is given; its
  // error text is passed on unchanged.
  auto profile = infra::request_profile_from_json(infra::Json(value));
  if (!profile) return std::unexpected(std::move(profile.error()));
  return RequestProfileArgument{std::move(*profile)};
}

}  // namespace ostrel::main
