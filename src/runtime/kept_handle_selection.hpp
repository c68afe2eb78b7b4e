#pragma once
// What a walk over a session's handle maps picks out (roots of some kinds,
// handles counted against a limit), kept between calls and brought up to
// date from the maps' change records: only the keys changed since the last
// call are looked at again. A long turn registers a handle at almost every
// step and asks the same questions of the maps at every step, so walking
// every handle each time grows with the turn.
//
// Only what the maps' entries decide may be kept: a test that reads the disk
// would go stale when the disk changes and the maps do not.
#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/handle_map.hpp"

namespace ostrel::runtime {

// `Maps`: how many maps each call follows, the same ones in the same order.
template <class Item, std::size_t Maps = 1>
class KeptHandleSelection {
 public:
  using Items = std::map<std::string, Item>;

  // Brings the selection up to the maps as they stand. `test(key)` gives the
  // item for a key, or none when the key is not selected; it may read the
  // maps' entries under that key only. A key can be selected only while
  // `first` holds it. `changed(key, was, now)` hears of every item that
  // came (`was` null), went (`now` null) or changed.
  template <class Test, class Changed, class First, class... Others>
    requires std::invocable<Changed&, const std::string&, const Item*, const Item*>
  const Items& follow(Test&& test, Changed&& changed, const HandleMap<First>& first,
                      const HandleMap<Others>&... others) {
    static_assert(1 + sizeof...(Others) == Maps);
    const std::array<std::uint64_t, Maps> versions{first.version(), others.version()...};
    if (followed_ && versions == versions_) return items_;
    std::optional<std::vector<std::string>> keys;
    if (followed_) keys = changed_keys(0, first, others...);
    if (keys) {
      for (const auto& key : *keys) settle(key, test(key), changed);
    } else {
      Items fresh;
      for (const auto& entry : first)
        if (auto item = test(entry.first)) fresh.emplace_hint(fresh.end(), entry.first, std::move(*item));
      replace_all(std::move(fresh), changed);
    }
    versions_ = versions;
    followed_ = true;
    return items_;
  }

  template <class Test, class First, class... Others>
  const Items& follow(Test&& test, const HandleMap<First>& first, const HandleMap<Others>&... others) {
    return follow(std::forward<Test>(test), [](const std::string&, const Item*, const Item*) {}, first, others...);
  }

  const Items& items() const { return items_; }

 private:
  // The keys any map changed since it was followed, sorted and each once;
  // none when a map's record does not reach back that far.
  template <class Map, class... Rest>
  std::optional<std::vector<std::string>> changed_keys(std::size_t at, const Map& map, const Rest&... rest) const {
    auto keys = map.keys_changed_since(versions_[at]);
    if (!keys) return std::nullopt;
    if constexpr (sizeof...(Rest) > 0) {
      auto more = changed_keys(at + 1, rest...);
      if (!more) return std::nullopt;
      std::vector<std::string> merged;
      merged.reserve(keys->size() + more->size());
      std::ranges::set_union(*keys, *more, std::back_inserter(merged));
      return merged;
    }
    return keys;
  }

  template <class Changed>
  void settle(const std::string& key, std::optional<Item> now, Changed& changed) {
    auto kept = items_.find(key);
    if (kept == items_.end()) {
      if (!now) return;
      auto placed = items_.emplace(key, std::move(*now)).first;
      changed(key, nullptr, &placed->second);
    } else if (!now) {
      Item was = std::move(kept->second);
      items_.erase(kept);
      changed(key, &was, nullptr);
    } else if (!(kept->second == *now)) {
      Item was = std::exchange(kept->second, std::move(*now));
      changed(key, &was, &kept->second);
    }
  }

  template <class Changed>
  void replace_all(Items fresh, Changed& changed) {
    Items old = std::exchange(items_, std::move(fresh));
    auto was = old.begin();
    auto now = items_.begin();
    while (was != old.end() || now != items_.end()) {
      if (now == items_.end() || (was != old.end() && was->first < now->first)) {
        changed(was->first, &was->second, nullptr);
        ++was;
      } else if (was == old.end() || now->first < was->first) {
        changed(now->first, nullptr, &now->second);
        ++now;
      } else {
        if (!(was->second == now->second)) changed(now->first, &was->second, &now->second);
        ++was;
        ++now;
      }
    }
  }

  bool followed_ = false;
  std::array<std::uint64_t, Maps> versions_{};
  Items items_;
};

}  // namespace ostrel::runtime
