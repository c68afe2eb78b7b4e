#include "infra/ipc/payload_reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>

using namespace ostrel::infra;

// A value built in code holds small non-negative numbers as signed integers;
// one parsed from text holds them as unsigned. Both read alike.
TEST(PayloadReader, UnsignedIntegersReadWhateverTheirStorage) {
  EXPECT_EQ(read_payload<std::uint64_t>(IpcJson(0)), 0u);
  EXPECT_EQ(read_payload<std::uint64_t>(IpcJson(30)), 30u);
  EXPECT_EQ(read_payload<std::uint64_t>(IpcJson::parse("30")), 30u);
  EXPECT_EQ(read_payload<std::uint8_t>(IpcJson(255)), 255u);

  EXPECT_EQ(read_payload<std::uint64_t>(IpcJson(-1)).error(), "invalid value: -1, expected an unsigned integer in range");
  EXPECT_EQ(read_payload<std::uint8_t>(IpcJson(256)).error(), "invalid value: 256, expected an unsigned integer in range");
  EXPECT_EQ(read_payload<std::uint64_t>(IpcJson(1.0)).error(), "invalid type: floating point `1.0`, expected an integer");
}
