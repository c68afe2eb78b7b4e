#pragma once
// What one find, tree or ls result holds at most: a number of entries and the
// read window's bytes of their text (paths, outline lines, names), so that a
// listing of a folder with millions of entries stays within the core's memory
// bound. Past it a result keeps what fits, goes on counting without keeping,
// and says so: `total_count`, `truncated` and a `hint` naming how to see the
// rest.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "infra/text/json.hpp"
#include "tools/files/write/size_limits.hpp"

namespace ostrel::tools {

inline constexpr std::size_t files_listing_max_entries = 50'000;

struct ListingBound {
  std::size_t entries = files_listing_max_entries;
  std::uint64_t bytes = files_read_window_bytes;
};

// The room of a listing kept in the order it is read: entries are taken while
// they fit, and once one does not, no later one is, so what is kept is the
// listing's beginning.
class ListingRoom {
 public:
  explicit ListingRoom(ListingBound bound) : entries_left_(bound.entries), bytes_left_(bound.bytes) {}

  // Takes one entry of `bytes` of text when it fits.
  bool take(std::uint64_t bytes) {
    if (cut_ || entries_left_ == 0 || bytes > bytes_left_) {
      cut_ = true;
      return false;
    }
    --entries_left_;
    bytes_left_ -= bytes;
    return true;
  }
  bool cut() const { return cut_; }
  std::size_t entries_left() const { return cut_ ? 0 : entries_left_; }

 private:
  std::size_t entries_left_;
  std::uint64_t bytes_left_;
  bool cut_ = false;
};

// Adds `total_count` (`total`, every entry the listing found) and `truncated`
// to `result`, and when it was cut, a `hint`: that only `kept` of the total
// `what` are returned, within `bound`, then `rest`, which says how to see the
// others.
void put_listing_extent(infra::Json& result, const ListingBound& bound, std::uint64_t kept, std::uint64_t total,
                        bool truncated, std::string_view what, std::string_view rest);

}  // namespace ostrel::tools
