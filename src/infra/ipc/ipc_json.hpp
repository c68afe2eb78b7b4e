#pragma once
// JSON as it crosses the IPC boundary: keys keep their order, so records keep
// their declared order and passed-through values the order they arrived in.
#include "infra/text/json.hpp"

namespace ostrel::infra {

using IpcJson = infra::OrderedJson;

}  // namespace ostrel::infra
