#pragma once
// PNG bytes for tests: one chunk (length, type, data, checksum), and a
// one-pixel picture to put chunks into before its end chunk.
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel::test {

inline std::uint32_t png_crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void put_png_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

inline std::string png_chunk(std::string_view type, std::string_view data) {
  const std::string body = std::string(type) + std::string(data);
  std::string chunk;
  put_png_u32(chunk, static_cast<std::uint32_t>(data.size()));
  chunk += body;
  put_png_u32(chunk, png_crc32(body));
  return chunk;
}

// A 1x1 grey PNG whose last 12 bytes are its end chunk.
inline std::string one_pixel_png() {
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", std::string("\0\0\0\1\0\0\0\1\x08\x00\x00\x00\x00", 13)) +
         png_chunk("IDAT", std::string("\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01", 10)) + png_chunk("IEND", "");
}

// `png` with `chunks` put before its end chunk.
inline std::string png_with_chunks(const std::string& png, const std::string& chunks) {
  return png.substr(0, png.size() - 12) + chunks + png.substr(png.size() - 12);
}

}  // namespace ostrel::test
