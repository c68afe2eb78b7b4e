/*
 * Checks that hashing in pieces equals hashing at once, and that strict Base64 decoding either
 * returns the bytes or names the first fault with its offset.
 */
#include <gtest/gtest.h>

#include <string>

#include "infra/hashing.hpp"

using namespace ostrel::infra;

namespace {

TEST(Sha256Stream, PiecesGiveTheWholeDigest) {
  std::string text(20000, 'x');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  Sha256Stream stream;
  // The pieces hold 8192, 1 and 11807 bytes. SHA-256 works on blocks of 64, so the single byte
  // leaves a part-filled block that the last update has to continue.
  stream.update(std::string_view(text).substr(0, 8192));
  stream.update(std::string_view(text).substr(8192, 1));
  stream.update(std::string_view(text).substr(8193));
  EXPECT_EQ(stream.finish_hex(), sha256_hex(text));

  Sha256Stream empty;
  EXPECT_EQ(empty.finish_hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Base64DecodeChecked, AcceptsPaddedTextAndNamesWhatIsWrong) {
  struct Case {
    const char* text;
    const char* decoded;  // nullptr: refused with `error`
    const char* error;
  };
  // Unused low bits of the last symbol must be zero. "QR==" carries 12 bits for one byte, and R is
  // 17, binary 010001, so its low four bits are not zero. In "QUJ=", J is 9, binary 001001, and
  // its low two bits are not zero.
  const Case cases[] = {
      {"", "", nullptr},
      {"QQ==", "A", nullptr},
      {"QUI=", "AB", nullptr},
      {"QUJD", "ABC", nullptr},
      {"aGVsbG8gd29ybGQ=", "hello world", nullptr},
      {"QQ", nullptr, "length 2 is not a multiple of 4 (padding is required)"},
      {"QU%D", nullptr, "invalid character '%' at offset 2"},
      {"QU D", nullptr, "invalid character 0x20 at offset 2"},
      {"Q=QQ", nullptr, "misplaced padding at offset 1"},
      {"====", nullptr, "misplaced padding at offset 0"},
      {"QQ==QUJD", nullptr, "misplaced padding at offset 2"},
      {"QR==", nullptr, "invalid last symbol 'R' at offset 1"},
      {"QUJ=", nullptr, "invalid last symbol 'J' at offset 2"},
  };
  for (const auto& c : cases) {
    auto got = base64_decode_checked(c.text);
    if (c.decoded) {
      ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error();
      EXPECT_EQ(*got, c.decoded) << c.text;
    } else {
      ASSERT_FALSE(got.has_value()) << c.text;
      EXPECT_EQ(got.error(), c.error) << c.text;
    }
  }
  // Covers each byte value once, including zero, which the C strings in the table can't hold.
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  EXPECT_EQ(base64_decode_checked(base64_encode(bytes)), bytes);
}

}  // namespace
