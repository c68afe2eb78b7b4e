#pragma once
// Reading one JSON value as a typed IPC argument: the record mechanism with
// its serde wording (no number-to-string or float-to-integer conversion).
// Errors are the reader's message, which the dispatcher wraps into its
// invalid-args text.
#include <expected>
#include <string>

#include "infra/ipc/ipc_json.hpp"
#include "infra/records/record.hpp"

namespace ostrel::infra {

template <class T>
std::expected<T, std::string> read_payload(const IpcJson& value) {
  return read_json<T>(value);
}

}  // namespace ostrel::infra
