/*
 * Converts float vectors to and from a byte layout that does not depend on the host, and compares
 * two vectors by angle. Decoding an encoded vector gives back the same bit patterns.
 */
#include "infra/text/semantic_match.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace ostrel::infra {

static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559);

std::string encode_vector_blob(std::span<const float> values) {
  std::string blob;
  blob.reserve(values.size() * 4);
  for (float value : values) {
    // Shifting the bits out lowest byte first fixes the order on any host: 1.0f is 0x3F800000 and
    // is written as 00 00 80 3F.
    auto bits = std::bit_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) blob += static_cast<char>((bits >> shift) & 0xFF);
  }
  return blob;
}

std::optional<std::vector<float>> decode_vector_blob(std::string_view blob) {
  if (blob.size() % 4 != 0) return std::nullopt;
  std::vector<float> values;
  // On a little-endian host the stored bytes already match memory, so one copy replaces the loop
  // below.
  if constexpr (std::endian::native == std::endian::little) {
    values.resize(blob.size() / 4);
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!blob.empty()) std::memcpy(values.data(), blob.data(), blob.size());
    return values;
  }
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

std::optional<float> cosine_similarity(std::span<const float> a, std::span<const float> b) {
  if (a.empty() || a.size() != b.size()) return std::nullopt;
  float dot = 0, norm_a = 0, norm_b = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    dot += a[i] * b[i];
    norm_a += a[i] * a[i];
    norm_b += b[i] * b[i];
  }
  constexpr float degenerate = std::numeric_limits<float>::epsilon();
  // Besides rejecting near-zero vectors, this keeps the division below from dividing by zero.
  if (norm_a <= degenerate || norm_b <= degenerate) return std::nullopt;
  return dot / (std::sqrt(norm_a) * std::sqrt(norm_b));
}

}  // namespace ostrel::infra
