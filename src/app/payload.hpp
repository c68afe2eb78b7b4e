#pragma once
// The interface's payload records are records of the record mechanism
// (infra/records/record.hpp): each declares its fields once, with the serde
// wording and the positional form. `to_payload` writes any of them.
#include "infra/ipc/ipc_json.hpp"
#include "infra/records/record.hpp"

namespace ostrel::app {

using infra::IpcJson;

// The record as one JSON object, keys in declaration order.
template <infra::DescribedRecord T>
IpcJson to_payload(const T& record) {
  return infra::write_json(record);
}

}  // namespace ostrel::app
