#include "runtime/session_listing_text.hpp"

#include <algorithm>
#include <optional>

#include "infra/text/utf8.hpp"
#include "runtime/held_session_index.hpp"

namespace ostrel::runtime {

void write_session_listing_json(const std::vector<SessionIndexEntry>& entries, std::string& text,
                                ListingPieces& pieces) {
  // The compact text of an array is its elements' compact texts joined by commas.
  text.clear();
  pieces.clear();
  pieces.reserve(entries.size());
  text += '[';
  for (const auto& entry : entries) {
    if (text.size() > 1) text += ',';
    const std::size_t start = text.size();
    append_session_index_entry_json(text, entry);
    pieces.push_back(static_cast<std::uint32_t>(text.size() - start));
  }
  text += ']';
}

std::string session_listing_json(const std::vector<SessionIndexEntry>& entries) {
  std::string text;
  ListingPieces pieces;
  write_session_listing_json(entries, text, pieces);
  return text;
}

namespace {

// About what a listing entry takes, its usage included.
constexpr std::size_t kListingEntryBytes = 160;

// Every id once, and each as it is written (valid UTF-8, which a listing
// writes one way only): a piece is then found by the text it begins with.
// The ids are sorted in one block (given back whole once a long history's
// is large enough to be mapped) rather than hashed into a node each, which
// would stay behind in the allocator's holes.
bool ids_listed_once(const std::vector<SessionIndexEntry>& entries) {
  std::vector<std::string_view> ids;
  ids.reserve(entries.size());
  for (const auto& entry : entries) {
    if (infra::first_utf8_fault(entry.id)) return false;
    ids.push_back(entry.id);
  }
  std::sort(ids.begin(), ids.end());
  return std::adjacent_find(ids.begin(), ids.end()) == ids.end();
}

// Where piece `at` of a listing starts: after '[' and each earlier piece with its comma.
std::size_t piece_offset(const ListingPieces& pieces, std::size_t at) {
  std::size_t offset = 1;
  for (std::size_t k = 0; k < at; ++k) offset += pieces[k] + 1;
  return offset;
}

// One changed id: where its piece was (none for a new entry) and where that
// piece starts, where its entry now is in index order (none once removed),
// and its new piece.
struct ListingChange {
  std::optional<std::size_t> old_at;
  std::size_t old_offset = 0;
  std::optional<std::size_t> new_at;
  std::string piece;
};

// Finds the old piece of each change by the text it begins with, `{"id":`
// and the id as written, from the top, where recent conversations are.
void find_old_pieces(const std::string& text, const ListingPieces& pieces,
                     std::vector<ListingChange>& changes, const std::vector<std::string>& heads) {
  std::size_t left = changes.size();
  std::size_t offset = 1;
  for (std::size_t k = 0; k < pieces.size() && left > 0; ++k) {
    const std::string_view piece(text.data() + offset, pieces[k]);
    for (std::size_t c = 0; c < changes.size(); ++c) {
      // Ids mostly share their beginning: the byte before the closing quote first.
      const std::string& head = heads[c];
      if (changes[c].old_at || piece.size() < head.size() || piece[head.size() - 3] != head[head.size() - 3] ||
          !piece.starts_with(head))
        continue;
      changes[c].old_at = k;
      changes[c].old_offset = offset;
      --left;
      break;
    }
    offset += pieces[k] + 1;
  }
}

// The listing of one change, rewriting only the text from the first piece
// that moves to the last: a saved chat goes to the top, usually from near it.
void mend_one(std::shared_ptr<std::string>& text, bool in_place, ListingPieces& pieces,
              ListingChange& change) {
  const std::string& old = *text;
  std::size_t from = 0;  // the region rewritten: [from, to)
  std::size_t to = 0;
  std::string region;
  if (change.old_at && change.new_at) {
    const std::size_t old_at = *change.old_at;
    const std::size_t new_at = *change.new_at;
    const std::size_t old_offset = change.old_offset;
    const std::size_t old_end = old_offset + pieces[old_at];
    if (new_at <= old_at) {
      // The pieces new_at..old_at become the new one followed by new_at..old_at-1.
      from = piece_offset(pieces, new_at);
      to = old_end;
      region = change.piece;
      if (new_at < old_at) region.append(",").append(old, from, old_offset - 1 - from);
    } else {
      // The pieces old_at..new_at become old_at+1..new_at followed by the new one.
      from = old_offset;
      to = old_end;
      for (std::size_t k = old_at + 1; k <= new_at; ++k) to += 1 + pieces[k];
      region.append(old, old_end + 1, to - old_end - 1).append(",").append(change.piece);
    }
    std::rotate(pieces.begin() + static_cast<std::ptrdiff_t>(std::min(old_at, new_at)),
                pieces.begin() + static_cast<std::ptrdiff_t>(new_at <= old_at ? old_at : old_at + 1),
                pieces.begin() + static_cast<std::ptrdiff_t>(std::max(old_at, new_at) + 1));
    pieces[new_at] = static_cast<std::uint32_t>(change.piece.size());
  } else if (change.old_at) {
    // Removed, with the comma after it (or before it, when it is the last).
    const std::size_t at = *change.old_at;
    from = change.old_offset;
    to = from + pieces[at];
    if (at + 1 < pieces.size()) ++to;
    else if (pieces.size() > 1) --from;
    pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(at));
  } else {
    // New: before the piece at its place, or after the last one.
    const std::size_t at = *change.new_at;
    if (at < pieces.size()) {
      from = to = piece_offset(pieces, at);
      region = change.piece + ',';
    } else {
      from = to = old.size() - 1;
      region = pieces.empty() ? change.piece : ',' + change.piece;
    }
    pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint32_t>(change.piece.size()));
  }
  if (in_place) {
    text->replace(from, to - from, region);
    return;
  }
  auto mended = std::make_shared<std::string>();
  mended->reserve(old.size() - (to - from) + region.size());
  mended->append(old, 0, from).append(region).append(old, to);
  text = std::move(mended);
}

// The listing of several changes, written in one pass: the unchanged pieces
// as they were, each new piece at its place.
void mend_many(std::shared_ptr<std::string>& text, bool in_place, ListingPieces& pieces,
               std::vector<ListingChange>& changes) {
  std::vector<bool> removed(pieces.size(), false);
  std::vector<const ListingChange*> added;
  for (const auto& change : changes) {
    if (change.old_at) removed[*change.old_at] = true;
    if (change.new_at) added.push_back(&change);
  }
  std::sort(added.begin(), added.end(), [](const auto* a, const auto* b) { return *a->new_at < *b->new_at; });
  const std::string& old = *text;
  std::string mended;
  mended.reserve(old.size() + 256);
  ListingPieces lengths;
  lengths.reserve(pieces.size() + added.size());
  mended += '[';
  auto put = [&](std::string_view piece) {
    if (!lengths.empty()) mended += ',';
    mended.append(piece);
    lengths.push_back(static_cast<std::uint32_t>(piece.size()));
  };
  auto next_added = added.begin();
  std::size_t offset = 1;
  for (std::size_t k = 0; k <= pieces.size(); ++k) {
    // The new pieces whose place comes before the next kept one.
    while (next_added != added.end() && *(*next_added)->new_at == lengths.size()) put((*next_added++)->piece);
    if (k == pieces.size()) break;
    if (!removed[k]) put(std::string_view(old).substr(offset, pieces[k]));
    offset += pieces[k] + 1;
  }
  mended += ']';
  pieces = std::move(lengths);
  if (in_place) *text = std::move(mended);
  else text = std::make_shared<std::string>(std::move(mended));
}

}  // namespace

void mend_session_listing_json(std::shared_ptr<std::string>& text, bool in_place, ListingPieces& pieces,
                               const std::vector<SessionIndexEntry>& entries, std::span<const std::string> ids) {
  std::vector<ListingChange> changes(ids.size());
  std::vector<std::string> heads(ids.size());
  for (std::size_t c = 0; c < ids.size(); ++c) {
    heads[c] = R"({"id":)";
    infra::append_json_string(heads[c], ids[c]);
    heads[c] += ',';
  }
  find_old_pieces(*text, pieces, changes, heads);
  // A change usually concerns a recent conversation, near the top.
  for (std::size_t c = 0; c < ids.size(); ++c) {
    const auto now = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.id == ids[c]; });
    if (now == entries.end()) continue;
    changes[c].new_at = static_cast<std::size_t>(now - entries.begin());
    append_session_index_entry_json(changes[c].piece, *now);
  }
  // An entry written as it was, at the same place, is no change.
  const std::string& old = *text;
  std::erase_if(changes, [&](const ListingChange& change) {
    if (!change.old_at && !change.new_at) return true;
    if (change.old_at != change.new_at) return false;
    return std::string_view(old).substr(change.old_offset, pieces[*change.old_at]) == change.piece;
  });
  if (changes.empty()) return;
  if (changes.size() == 1) mend_one(text, in_place, pieces, changes.front());
  else mend_many(text, in_place, pieces, changes);
}

std::shared_ptr<const std::string> held_session_listing_json(HeldSessionIndex& held) {
  if (held.listing_json && held.listing_generation == held.generation) return held.listing_json;
  const std::vector<SessionIndexEntry>& entries = *held.entries;
  const bool in_order = std::is_sorted(entries.begin(), entries.end(), session_index_order);
  const bool mendable = held.listing_mendable && in_order &&
                        held.listing_changes == held.generation - held.listing_generation;
  if (held.listing_json && mendable) {
    // Mended in place when no answer or write holds the text any more.
    mend_session_listing_json(held.listing_json, held.listing_json.use_count() == 1, held.listing_pieces, entries,
                              held.listing_changed_ids);
  } else {
    const std::vector<SessionIndexEntry>* listed = &entries;
    std::vector<SessionIndexEntry> sorted;
    if (!in_order) {
      sorted = entries;
      sort_session_index_entries(sorted);
      listed = &sorted;
    }
    // The last listing's text is built over when nothing holds it any more.
    std::string text;
    if (held.listing_json && held.listing_json.use_count() == 1) text = std::move(*held.listing_json);
    else if (held.listing_json) text.reserve(held.listing_json->size() + 256);
    // The first one: room for what an entry usually takes, so a long history's
    // text is not grown through smaller blocks left behind in the allocator.
    else text.reserve(entries.size() * kListingEntryBytes);
    write_session_listing_json(*listed, text, held.listing_pieces);
    held.listing_json = std::make_shared<std::string>(std::move(text));
    held.listing_mendable = ids_listed_once(entries);
  }
  held.listing_changed_ids.clear();
  held.listing_changes = 0;
  held.listing_generation = held.generation;
  return held.listing_json;
}

}  // namespace ostrel::runtime
