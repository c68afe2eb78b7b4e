#pragma once
// The conversation list as the interface gets it: the index entries in index
// order as compact JSON text (session_index_entries_to_json), kept with the
// held index and shared by every caller until the index changes.
//
// After a few changes of one entry each, the kept text is mended where those
// entries were and now go; after any other change it is written again,
// reusing the text of every entry that is unchanged. Either way it equals the
// text written anew from the entries.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/session_index.hpp"

namespace ostrel::runtime {

struct HeldSessionIndex;

// Ids changed one entry at a time that a kept listing is mended for; past
// this many between two listings it is written again.
inline constexpr std::size_t kListingMendLimit = 16;

// The listing of the held entries (which must be there), brought up to date
// with every change so far. Under lock_sessions_index().
std::shared_ptr<const std::string> held_session_listing_json(HeldSessionIndex& held);

// session_index_entries_to_json(entries) as compact text, reusing the text in
// `kept` of each entry equal to the one it was written from; `kept` then holds
// the texts of `entries`. `size_hint`: the length expected.
std::string session_listing_json(const std::vector<SessionIndexEntry>& entries, SessionListingEntryTexts& kept,
                                 std::size_t size_hint = 0);
// The same, written into `text` (cleared first, its storage kept) with the
// new entries built in the storage of `spare`, which then holds the old ones.
void write_session_listing_json(const std::vector<SessionIndexEntry>& entries, SessionListingEntryTexts& kept,
                                SessionListingEntryTexts& spare, std::string& text);

// Brings the listing `text` of the entries `kept` (in index order) up to date
// for the entry of `id` in `entries`, where every id is listed once and no
// other entry changed: its old entry leaves, its new one (if any) goes where
// index order puts it. `text` is changed in place when `in_place`, else it is
// replaced by a new text.
void mend_session_listing_json(std::shared_ptr<std::string>& text, bool in_place, SessionListingEntryTexts& kept,
                               const std::vector<SessionIndexEntry>& entries, std::string_view id);

}  // namespace ostrel::runtime
