/*
 * Reduces a result's list of path handles to its full length and a bounded sample, then writes
 * both into a digest. A missing or non-array list gives zero and an empty sample.
 */
#include "tools/digests/path_handle_digest.hpp"

#include <algorithm>

#include "infra/text/json_members.hpp"
#include "tools/digests/digest_texts.hpp"

namespace ostrel::tools {

PathHandleDigest digest_path_handles(const infra::Json& result, std::size_t limit) {
  const auto* handles = infra::json_member(result, "path_handles");
  if (handles == nullptr || !handles->is_array()) return {};
  PathHandleDigest digest{.count = handles->size(), .sample = {}};
  auto examined = std::min(limit, handles->size());
  for (std::size_t i = 0; i < examined; ++i) {
    const auto& element = (*handles)[i];
    infra::Json entry = infra::Json::object();
    for (auto key : {"handle", "field"})
      if (const auto* value = non_null_member(element, key)) entry[key] = *value;
    // Elements with neither key are skipped without a replacement: ten elements, a limit of 4 and
    // one bare element among the first four give count 10 and three samples.
    if (!entry.empty()) digest.sample.push_back(std::move(entry));
  }
  return digest;
}

void insert_path_handle_digest(infra::Json& digest, const infra::Json& result, std::size_t limit) {
  auto handles = digest_path_handles(result, limit);
  digest["path_handles_count"] = handles.count;
  digest["path_handles_sample"] = std::move(handles.sample);
}

}  // namespace ostrel::tools
