#pragma once
// Payload tests speak literal JSON text: inputs are parsed from it, writer
// output is compared with it after the one compact dump.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "infra/ipc/ipc_json.hpp"

namespace ostrel::app::test {

inline infra::IpcJson parse(std::string_view text) {
  auto parsed = infra::ordered_json_parse(text);
  EXPECT_TRUE(parsed.has_value()) << "not JSON: " << text;
  return parsed.value_or(infra::IpcJson());
}

inline std::string dump(const infra::IpcJson& value) { return infra::json_dump(value); }

// The reader's error for `text`, or "" when it reads.
template <class T>
std::string read_error(std::string_view text) {
  auto read = T::from_payload(parse(text));
  return read ? std::string() : read.error();
}

}  // namespace ostrel::app::test
