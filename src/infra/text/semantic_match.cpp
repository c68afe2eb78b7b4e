#include "infra/text/semantic_match.hpp"

#include <bit>
#include <cstdint>
#include <limits>

namespace ostrel::infra {

static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559);

std::string encode_vector_blob(std::span<const float> values) {
  std::string blob;
  blob.reserve(values.size() * 4);
  for (float value : values) {
    auto bits = std::bit_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) blob += static_cast<char>((bits >> shift) & 0xFF);
  }
  return blob;
}

std::optional<std::vector<float>> decode_vector_blob(std::string_view blob) {
  if (blob.size() % 4 != 0) return std::nullopt;
  std::vector<float> values;
  values.reserve(blob.size() / 4);
  for (std::size_t i = 0; i < blob.size(); i += 4) {
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      bits |= std::uint32_t{static_cast<unsigned char>(blob[i + k])} << (8 * k);
    }
    values.push_back(std::bit_cast<float>(bits));
  }
  return values;
}

}  // namespace ostrel::infra
