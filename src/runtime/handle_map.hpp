#pragma once
// A session's handle map (its path handles, their metadata) that remembers
// which keys it changed lately. Every write goes through a member that notes
// its key, so a copy that matched this map at an earlier version takes over
// only the entries changed since, instead of comparing every entry: the maps
// grow with every file a long turn touches, and the turn copies them at every
// tool call.
//
// Each change gives the map a new version, unique in the process; a copy
// holds the same version as its source only while their entries are equal.
// The record of changes is shared between copies and reaches back a bounded
// number of changes; beyond that a copy compares every entry.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::runtime {

namespace handle_map_detail {

inline std::uint64_t next_version() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// One change: the map was at `before` and `key` changed.
struct Change {
  std::uint64_t before;
  std::string key;
  std::shared_ptr<const Change> earlier;
  std::size_t depth;  // changes on this chain, this one included
};

inline constexpr std::size_t kChangesKept = 128;

}  // namespace handle_map_detail

template <class Value>
class HandleMap {
 public:
  using Map = std::map<std::string, Value>;
  using key_type = std::string;
  using mapped_type = Value;
  using value_type = typename Map::value_type;
  using const_iterator = typename Map::const_iterator;
  using iterator = const_iterator;

  HandleMap() = default;
  HandleMap(std::initializer_list<value_type> entries) : map_(entries), version_(fresh_version()) {}
  HandleMap(const HandleMap&) = default;
  HandleMap& operator=(const HandleMap&) = default;
  HandleMap(HandleMap&& other) noexcept
      : map_(std::move(other.map_)), version_(other.version_), changes_(std::move(other.changes_)) {
    other.reset_to_empty();
  }
  HandleMap& operator=(HandleMap&& other) noexcept {
    if (this == &other) return *this;
    map_ = std::move(other.map_);
    version_ = other.version_;
    changes_ = std::move(other.changes_);
    other.reset_to_empty();
    return *this;
  }

  bool operator==(const HandleMap& other) const { return map_ == other.map_; }

  const_iterator begin() const { return map_.begin(); }
  const_iterator end() const { return map_.end(); }
  const_iterator cbegin() const { return map_.cbegin(); }
  const_iterator cend() const { return map_.cend(); }
  const_iterator find(const std::string& key) const { return map_.find(key); }
  const_iterator lower_bound(const std::string& key) const { return map_.lower_bound(key); }
  bool contains(const std::string& key) const { return map_.contains(key); }
  std::size_t count(const std::string& key) const { return map_.count(key); }
  const Value& at(const std::string& key) const { return map_.at(key); }
  std::size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }

  std::pair<const_iterator, bool> insert_or_assign(const std::string& key, Value value) {
    noted(key);
    return map_.insert_or_assign(key, std::move(value));
  }
  std::pair<const_iterator, bool> emplace(const std::string& key, Value value) {
    auto placed = map_.emplace(key, std::move(value));
    if (placed.second) noted(key);
    return placed;
  }
  std::size_t erase(const std::string& key) {
    const std::size_t erased = map_.erase(key);
    if (erased) noted(key);
    return erased;
  }
  const_iterator erase(const_iterator at) {
    noted(at->first);
    return map_.erase(at);
  }
  template <class Predicate>
  std::size_t erase_if(Predicate predicate) {
    std::size_t erased = 0;
    for (auto at = map_.begin(); at != map_.end();) {
      if (predicate(std::as_const(*at))) {
        noted(at->first);
        at = map_.erase(at);
        ++erased;
      } else {
        ++at;
      }
    }
    return erased;
  }
  void clear() {
    if (map_.empty()) return;
    map_.clear();
    forget_changes();
  }
  // Changes the value at `key` in place, made first when missing; `change`
  // takes a `Value&`.
  template <class Change>
  void update(const std::string& key, Change&& change) {
    noted(key);
    change(map_[key]);
  }

  // Makes this map equal to `from`. When `from`'s record reaches back to
  // this map's version, only the entries changed since are copied; otherwise
  // every entry is compared and only those that differ are copied (an entry
  // equal in value but not `same` takes `from`'s).
  template <class Same>
  void assign_from(const HandleMap& from, Same same) {
    if (this == &from || version_ == from.version_) return;
    if (auto keys = from.keys_changed_since(version_)) {
      for (const auto& key : *keys) {
        auto source = from.map_.find(key);
        if (source == from.map_.end()) {
          map_.erase(key);
          continue;
        }
        auto target = map_.find(key);
        if (target == map_.end()) map_.emplace_hint(target, key, source->second);
        else if (!same(target->second, source->second)) target->second = source->second;
      }
    } else {
      assign_changed_entries(from, same);
    }
    version_ = from.version_;
    changes_ = from.changes_;
  }

  // The version of the entries as they stand.
  std::uint64_t version() const { return version_; }

  // The keys changed since the map was at `version` (sorted, each once;
  // some may have changed back), or none when the record does not reach back
  // that far or `version` is not one of this map's own.
  std::optional<std::vector<std::string>> keys_changed_since(std::uint64_t version) const {
    std::vector<std::string> keys;
    if (version == version_) return keys;
    for (const auto* change = changes_.get(); change; change = change->earlier.get()) {
      keys.push_back(change->key);
      if (change->before == version) {
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        return keys;
      }
    }
    return std::nullopt;
  }

 private:
  static std::uint64_t fresh_version() { return handle_map_detail::next_version(); }

  void noted(const std::string& key) {
    using handle_map_detail::Change;
    const std::size_t depth = changes_ ? changes_->depth + 1 : 1;
    // A chain longer than what is kept starts again: a copy that far behind
    // compares every entry.
    if (depth > handle_map_detail::kChangesKept)
      changes_ = std::make_shared<const Change>(Change{version_, key, nullptr, 1});
    else
      changes_ = std::make_shared<const Change>(Change{version_, key, std::move(changes_), depth});
    version_ = fresh_version();
  }

  void forget_changes() {
    changes_.reset();
    version_ = fresh_version();
  }

  void reset_to_empty() {
    map_.clear();
    changes_.reset();
    version_ = 0;
  }

  template <class Same>
  void assign_changed_entries(const HandleMap& from, Same same) {
    auto out = map_.begin();
    for (const auto& [key, value] : from.map_) {
      while (out != map_.end() && out->first < key) out = map_.erase(out);
      if (out != map_.end() && out->first == key) {
        if (!same(out->second, value)) out->second = value;
        ++out;
      } else {
        map_.emplace_hint(out, key, value);
      }
    }
    map_.erase(out, map_.end());
  }

  Map map_;
  std::uint64_t version_ = 0;  // 0: empty, as made
  std::shared_ptr<const handle_map_detail::Change> changes_;
};

}  // namespace ostrel::runtime
