#pragma once
// The conversation list as the interface gets it: the index entries in index
// order as compact JSON text (session_index_entries_to_json), kept with the
// held index and shared by every caller until the index changes.
//
// Beside the text only the length of each entry's piece is kept, so a long
// history costs its text once. After a few changes of one entry each, the
// kept text is mended where those entries were and now go; after any other
// change it is written again from the entries, each written straight
// (append_session_index_entry_json). Either way it equals the text written
// anew from the entries.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/session_index.hpp"

namespace ostrel::runtime {

struct HeldSessionIndex;

// The length of each entry's piece of a listing, in its order (an entry's
// text is far below 4 GiB).
using ListingPieces = std::vector<std::uint32_t>;

// Ids changed one entry at a time that a kept listing is mended for; past
// this many between two listings it is written again.
inline constexpr std::size_t kListingMendLimit = 16;

// The listing of the held entries (which must be there), brought up to date
// with every change so far. Under lock_sessions_index().
std::shared_ptr<const std::string> held_session_listing_json(HeldSessionIndex& held);

// session_index_entries_to_json(entries) as compact text, written into
// `text` (cleared first, its storage kept); `pieces` then holds the length of
// each entry's text, in order.
void write_session_listing_json(const std::vector<SessionIndexEntry>& entries, std::string& text,
                                ListingPieces& pieces);
std::string session_listing_json(const std::vector<SessionIndexEntry>& entries);

// Brings the listing `text` (its pieces' lengths in `pieces`) up to date for
// the entries of `ids` in `entries`, which is in index order, lists every id
// once (each valid UTF-8) and differs from what the listing shows in those
// ids' entries alone:
// their old pieces leave, their new ones (if any) go where index order puts
// them. `text` is changed in place when `in_place`, else it is replaced by a
// new text.
void mend_session_listing_json(std::shared_ptr<std::string>& text, bool in_place, ListingPieces& pieces,
                               const std::vector<SessionIndexEntry>& entries, std::span<const std::string> ids);

}  // namespace ostrel::runtime
