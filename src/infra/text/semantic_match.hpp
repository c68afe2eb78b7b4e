#pragma once
// Embedding vectors stored as database blobs: the values as IEEE 754 32-bit
// floats in little-endian byte order, 4 bytes each, no header or length.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::infra {

std::string encode_vector_blob(std::span<const float> values);

// Nothing when the blob's length is not a multiple of 4; an empty blob gives
// an empty vector.
std::optional<std::vector<float>> decode_vector_blob(std::string_view blob);

// The cosine of the angle between two vectors, summed in 32-bit floats; none
// for empty vectors, vectors of unequal length, or when either squared norm
// is at most the float epsilon (a degenerate vector).
std::optional<float> cosine_similarity(std::span<const float> a, std::span<const float> b);

}  // namespace ostrel::infra
