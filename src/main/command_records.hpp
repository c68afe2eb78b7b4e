#pragma once
// Argument records of the command adapters that no lower layer reads itself
// as an IPC payload.
#include <expected>
#include <string>

#include "infra/request_profile.hpp"
#include "shell/ipc_json.hpp"

namespace ostrel::main {

// A JSON object passed through as it came (keys in arrival order); any other
// JSON value fails the argument.
struct JsonObjectArgument {
  shell::IpcJson value;

  static std::expected<JsonObjectArgument, std::string> from_payload(const shell::IpcJson& value);
};

// The remote configuration document of `sync_remote_config`.
struct RequestProfileArgument {
  infra::RequestProfile profile;

  static std::expected<RequestProfileArgument, std::string> from_payload(const shell::IpcJson& value);
};

}  // namespace ostrel::main
