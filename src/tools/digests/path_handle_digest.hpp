#pragma once
// How many path handles a tool result published in its "path_handles" list,
// with a short sample of their "handle" and "field". Pure; never fails.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::tools {

inline constexpr std::size_t path_handles_sample_limit = 4;

struct PathHandleDigest {
  std::uint64_t count = 0;          // elements of "path_handles", whatever their kind
  std::vector<infra::Json> sample;  // {"handle", "field"} of the first `limit` elements that carry one
};

// Only the first `limit` elements are examined.
PathHandleDigest digest_path_handles(const infra::Json& result, std::size_t limit);

// Writes "path_handles_count" and "path_handles_sample".
void insert_path_handle_digest(infra::Json& digest, const infra::Json& result,
                               std::size_t limit = path_handles_sample_limit);

}  // namespace ostrel::tools
