#include "runtime/session_listing_text.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "runtime/held_session_index.hpp"

namespace ostrel::runtime {

namespace {

// Finds the kept entries of a new listing. A change usually moves one entry
// or a few while the rest keep their order, so the kept ones are walked in
// step with the new order and searched only where the two part; after a few
// long searches (many moves) the rest are looked up by id instead.
class KeptListingEntries {
 public:
  explicit KeptListingEntries(SessionListingEntryTexts& kept) : kept_(kept), taken_(kept.size(), false) {}

  // The kept entry of `id` not taken yet, taken now; null when there is none.
  ListedSessionEntry* take(const std::string& id) {
    const auto found = find(id);
    if (!found) return nullptr;
    taken_[*found] = true;
    return &kept_[*found];
  }

 private:
  static constexpr int long_searches_before_lookup = 8;
  static constexpr std::size_t long_search = 64;

  std::optional<std::size_t> find(const std::string& id) {
    if (by_id_) {
      const auto found = by_id_->find(id);
      if (found == by_id_->end()) return std::nullopt;
      const std::size_t at = found->second;
      by_id_->erase(found);
      return at;
    }
    while (next_ < kept_.size() && taken_[next_]) ++next_;
    if (next_ < kept_.size() && kept_[next_].entry.id == id) return next_++;
    // The entry at `next_` was removed or moved down: when the wanted one
    // follows it, it is set aside and the walk goes on past both.
    std::size_t after = next_ + 1;
    while (after < kept_.size() && taken_[after]) ++after;
    if (after < kept_.size() && kept_[after].entry.id == id) {
      set_aside_.push_back(next_);
      next_ = after + 1;
      return after;
    }
    for (const std::size_t at : set_aside_)
      if (!taken_[at] && kept_[at].entry.id == id) return at;
    std::size_t searched = set_aside_.size();
    std::optional<std::size_t> found;
    for (std::size_t at = next_; at < kept_.size(); ++at, ++searched) {
      if (!taken_[at] && kept_[at].entry.id == id) {
        found = at;
        break;
      }
    }
    if (searched > long_search && ++long_searches_ >= long_searches_before_lookup) index_the_rest();
    return found;
  }

  void index_the_rest() {
    by_id_.emplace();
    by_id_->reserve(kept_.size() - next_ + set_aside_.size());
    for (std::size_t at = kept_.size(); at-- > 0;)  // the first of an id listed twice wins
      if (!taken_[at]) (*by_id_)[kept_[at].entry.id] = at;
  }

  SessionListingEntryTexts& kept_;
  std::vector<bool> taken_;
  std::size_t next_ = 0;
  std::vector<std::size_t> set_aside_;
  int long_searches_ = 0;
  std::optional<std::unordered_map<std::string_view, std::size_t>> by_id_;
};

}  // namespace

std::string session_listing_json(const std::vector<SessionIndexEntry>& entries, SessionListingEntryTexts& kept,
                                 std::size_t size_hint) {
  SessionListingEntryTexts spare;
  std::string text;
  text.reserve(size_hint + 256);
  write_session_listing_json(entries, kept, spare, text);
  return text;
}

void write_session_listing_json(const std::vector<SessionIndexEntry>& entries, SessionListingEntryTexts& kept,
                                SessionListingEntryTexts& spare, std::string& text) {
  // The compact text of an array is its elements' compact texts joined by commas.
  SessionListingEntryTexts next = std::move(spare);
  next.clear();
  next.reserve(entries.size());
  text.clear();
  text += '[';
  KeptListingEntries found(kept);
  for (const auto& entry : entries) {
    ListedSessionEntry* old = found.take(entry.id);
    if (old && old->entry == entry) {
      next.push_back(std::move(*old));
    } else {
      ListedSessionEntry& listed = next.emplace_back(ListedSessionEntry{entry, {}});
      append_session_index_entry_json(listed.text, entry);
    }
    if (text.size() > 1) text += ',';
    text += next.back().text;
  }
  text += ']';
  spare = std::move(kept);
  kept = std::move(next);
}

namespace {

bool ids_listed_once(const std::vector<SessionIndexEntry>& entries) {
  std::unordered_set<std::string_view> ids;
  ids.reserve(entries.size());
  for (const auto& entry : entries)
    if (!ids.insert(entry.id).second) return false;
  return true;
}

// Where piece `at` of a listing starts: after '[' and each earlier piece with its comma.
std::size_t piece_offset(const SessionListingEntryTexts& kept, std::size_t at) {
  std::size_t offset = 1;
  for (std::size_t k = 0; k < at; ++k) offset += kept[k].text.size() + 1;
  return offset;
}

// The listing without piece `at` (of `kept`, which still holds it).
void erase_piece(std::string& text, const SessionListingEntryTexts& kept, std::size_t at, std::size_t offset) {
  const std::size_t size = kept[at].text.size();
  if (kept.size() == 1) text.erase(offset, size);
  else if (at + 1 < kept.size()) text.erase(offset, size + 1);  // with the comma after it
  else text.erase(offset - 1, size + 1);                        // with the comma before it
}

// The listing with `piece` as piece `at` of `kept` (which does not hold it yet).
void insert_piece(std::string& text, const SessionListingEntryTexts& kept, std::size_t at, const std::string& piece) {
  if (kept.empty()) text.insert(1, piece);
  else if (at < kept.size()) text.insert(piece_offset(kept, at), piece + ',');
  else text.insert(text.size() - 1, ',' + piece);
}

}  // namespace

void mend_session_listing_json(std::shared_ptr<std::string>& text, bool in_place, SessionListingEntryTexts& kept,
                               const std::vector<SessionIndexEntry>& entries, std::string_view id) {
  // A change usually concerns a recent conversation, near the top: both are
  // looked for from there.
  std::size_t old_at = kept.size();
  std::size_t old_offset = 1;
  for (std::size_t k = 0; k < kept.size() && old_at == kept.size(); ++k) {
    if (kept[k].entry.id == id) old_at = k;
    else old_offset += kept[k].text.size() + 1;
  }
  const bool had_old = old_at < kept.size();
  const auto now = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.id == id; });
  const bool has_new = now != entries.end();
  if (!had_old && !has_new) return;
  if (had_old && has_new && kept[old_at].entry == *now) return;

  // Where the new entry goes among the others: after those that come before it in index order.
  std::size_t new_at = 0;
  std::string piece;
  if (has_new) {
    const auto other = [&](std::size_t k) -> const SessionIndexEntry& {
      return kept[had_old && k >= old_at ? k + 1 : k].entry;
    };
    std::size_t low = 0;
    std::size_t high = kept.size() - (had_old ? 1 : 0);
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      if (session_index_order(*now, other(middle))) high = middle;
      else low = middle + 1;
    }
    new_at = low;
    append_session_index_entry_json(piece, *now);
  }

  if (had_old && has_new && new_at <= old_at) {
    // The pieces new_at..old_at become the new one followed by new_at..old_at-1:
    // only the text up to the old piece's end is written.
    const std::size_t new_offset = piece_offset(kept, new_at);
    const std::size_t old_end = old_offset + kept[old_at].text.size();
    std::string region = piece;
    if (new_at < old_at) region.append(",").append(*text, new_offset, old_offset - 1 - new_offset);
    if (in_place) {
      text->replace(new_offset, old_end - new_offset, region);
    } else {
      auto mended = std::make_shared<std::string>();
      mended->reserve(text->size() + piece.size() + 1);
      mended->append(*text, 0, new_offset).append(region).append(*text, old_end);
      text = std::move(mended);
    }
    std::rotate(kept.begin() + static_cast<std::ptrdiff_t>(new_at), kept.begin() + static_cast<std::ptrdiff_t>(old_at),
                kept.begin() + static_cast<std::ptrdiff_t>(old_at) + 1);
    kept[new_at] = {*now, std::move(piece)};
    return;
  }

  if (!in_place) text = std::make_shared<std::string>(*text);
  if (had_old) {
    erase_piece(*text, kept, old_at, old_offset);
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(old_at));
  }
  if (has_new) {
    insert_piece(*text, kept, new_at, piece);
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(new_at), {*now, std::move(piece)});
  }
}

std::shared_ptr<const std::string> held_session_listing_json(HeldSessionIndex& held) {
  if (held.listing_json && held.listing_generation == held.generation) return held.listing_json;
  const std::vector<SessionIndexEntry>& entries = *held.entries;
  const bool mendable =
      held.listing_mendable && held.listing_changes == held.generation - held.listing_generation;
  if (held.listing_json && mendable) {
    // Mended in place when no answer or write holds the text any more.
    for (const auto& id : held.listing_changed_ids)
      mend_session_listing_json(held.listing_json, held.listing_json.use_count() == 1, held.listing_entry_json,
                                entries, id);
  } else {
    const std::vector<SessionIndexEntry>* listed = &entries;
    std::vector<SessionIndexEntry> sorted;
    if (!std::is_sorted(entries.begin(), entries.end(), session_index_order)) {
      sorted = entries;
      sort_session_index_entries(sorted);
      listed = &sorted;
    }
    // The last listing's text is built over when nothing holds it any more.
    std::string text;
    if (held.listing_json && held.listing_json.use_count() == 1) text = std::move(*held.listing_json);
    else if (held.listing_json) text.reserve(held.listing_json->size() + 256);
    write_session_listing_json(*listed, held.listing_entry_json, held.listing_entry_spare, text);
    held.listing_json = std::make_shared<std::string>(std::move(text));
    held.listing_mendable = ids_listed_once(entries);
  }
  held.listing_changed_ids.clear();
  held.listing_changes = 0;
  held.listing_generation = held.generation;
  return held.listing_json;
}

}  // namespace ostrel::runtime
