/*
 * Records a listing's extent in its JSON result, wording the hint from the caller's own bound and
 * counts.
 */
#include "tools/files/search/listing_bound.hpp"

#include <fmt/core.h>

#include "infra/text/byte_size_text.hpp"

namespace ostrel::tools {

void put_listing_extent(infra::Json& result, const ListingBound& bound, std::uint64_t kept, std::uint64_t total,
                        bool truncated, std::string_view what, std::string_view rest) {
  result["total_count"] = total;
  result["truncated"] = truncated;
  if (!truncated) return;
  // With kept 2, total 5 and what "paths" this begins "Only the first 2 of 5 paths"; `rest`
  // follows a full stop, so it must be a sentence.
  result["hint"] = fmt::format("Only the first {} of {} {} are returned: a result holds at most {} of them and {} of "
                               "their text. {}",
                               kept, total, what, bound.entries, infra::byte_size_text(bound.bytes), rest);
}

}  // namespace ostrel::tools
