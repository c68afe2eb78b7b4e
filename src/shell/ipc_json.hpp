#pragma once
// JSON as it crosses the IPC boundary: keys keep their order, so records keep
// their declared order and passed-through values the order they arrived in.
#include "infra/json.hpp"

namespace ostrel::shell {

using IpcJson = infra::OrderedJson;

}  // namespace ostrel::shell
