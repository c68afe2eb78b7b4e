/*
 * Fixes the byte form of encoded float vectors and the cases in which cosine_similarity gives no
 * result. A blob holds four bytes per float and no count, so decoding derives the number of
 * elements from the length. Decoded floats are compared by bit pattern, similarities within a
 * tolerance.
 */
#include "infra/text/semantic_match.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

using namespace ostrel::infra;

namespace {

// Appending byte by byte keeps zero bytes, at which a string built from a plain C literal would
// end.
std::string bytes(std::initializer_list<unsigned> values) {
  std::string out;
  for (unsigned v : values) out += static_cast<char>(v);
  return out;
}

TEST(VectorBlob, EncodesLittleEndianFloat32WithoutHeader) {
  struct Case { std::vector<float> values; std::string blob; };
  // For example, 1.0f has the bit pattern 0x3F800000, which is stored lowest byte first as 00 00
  // 80 3F.
  const Case cases[] = {
      {{}, ""},
      {{1.0f}, bytes({0x00, 0x00, 0x80, 0x3F})},
      {{-2.0f}, bytes({0x00, 0x00, 0x00, 0xC0})},
      {{0.5f, 1.5f}, bytes({0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0xC0, 0x3F})},
      {{0.1f}, bytes({0xCD, 0xCC, 0xCC, 0x3D})},
      {{-0.0f}, bytes({0x00, 0x00, 0x00, 0x80})},
      {{std::numeric_limits<float>::infinity()}, bytes({0x00, 0x00, 0x80, 0x7F})},
      {{std::numeric_limits<float>::denorm_min()}, bytes({0x01, 0x00, 0x00, 0x00})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_vector_blob(c.values), c.blob);
    auto decoded = decode_vector_blob(c.blob);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), c.values.size());
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      // Comparing as floats would treat -0.0 and 0.0 as equal and miss a lost sign bit.
      EXPECT_EQ(std::bit_cast<std::uint32_t>((*decoded)[i]), std::bit_cast<std::uint32_t>(c.values[i]));
    }
  }
}

TEST(VectorBlob, RejectsLengthsThatAreNotMultiplesOfFour) {
  for (std::size_t size : {1u, 2u, 3u, 5u, 6u, 7u, 13u}) {
    EXPECT_FALSE(decode_vector_blob(std::string(size, '\0'))) << size;
  }
  // Zero is a multiple of four, so an empty blob is a valid vector without elements, not a
  // failure.
  auto empty = decode_vector_blob("");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(VectorBlob, RoundTripsBitForBit) {
  std::vector<float> values;
  for (int i = 0; i < 1536; ++i) values.push_back(std::sin(static_cast<float>(i)) * 1e-3f * static_cast<float>(i));
  // NaN is unequal even to itself, so only the bit comparison below can confirm it.
  values.push_back(std::numeric_limits<float>::quiet_NaN());
  values.push_back(std::numeric_limits<float>::max());
  values.push_back(-std::numeric_limits<float>::min());
  std::string blob = encode_vector_blob(values);
  ASSERT_EQ(blob.size(), 4 * values.size());
  auto decoded = decode_vector_blob(blob);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>((*decoded)[i]), std::bit_cast<std::uint32_t>(values[i])) << i;
  }
}

}  // namespace

namespace {

TEST(CosineSimilarity, AbsentForEmptyUnequalOrDegenerateVectors) {
  struct Case { std::vector<float> a, b; std::optional<float> expected; };
  // In the epsilon row each component squares to 2^-24 and the two add up to 2^-23, which is still
  // rejected; a squared norm must lie above that limit. Unequal lengths give no result rather than
  // a comparison of the common part.
  const Case cases[] = {
      {{}, {}, std::nullopt},
      {{1, 2}, {1, 2, 3}, std::nullopt},
      {{0, 0}, {1, 0}, std::nullopt},
      {{1, 0}, {0, 0}, std::nullopt},
      {{0x1p-12f, 0x1p-12f}, {1, 1}, std::nullopt},  // squared norm exactly the float epsilon
      {{0x1p-11f, 0}, {1, 0}, 1.0f},                 // twice the epsilon
      {{1, 2, 3}, {2, 4, 6}, 1.0f},
      {{1, 0}, {0, 1}, 0.0f},
      {{1, 0}, {-1, 0}, -1.0f},
  };
  for (const auto& c : cases) {
    auto got = cosine_similarity(c.a, c.b);
    // Once presence agrees, a value in got means that expected can be dereferenced too.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_NEAR(*got, *c.expected, 1e-6f);
    }
  }
}

}  // namespace
