/*
 * Stores extracted document texts and their records as file pairs that share a key, and keeps
 * their folder small. `shadow_cache_dir` creates the folder and prunes it before handing it out;
 * the key and path functions then name an entry, and one of the two writers fills it. No state is
 * held in memory: `prune` works out ages and pairs from file names and modification times alone.
 * The suffix constants tie the naming and the pruning together, so both must change with them.
 */
#include "documents/shadow_cache.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/hashing.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::documents::document_text {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view record_suffix = ".shadow.meta.json";
constexpr std::string_view text_suffix = ".shadow.txt";
constexpr auto max_entry_age = std::chrono::seconds(604'800);
constexpr std::size_t max_entries = 128;

using Nanos = std::int64_t;  // since the epoch

// Seconds are widened to 64 bits before the multiplication; 2 s and 500 ns give 2,000,000,500.
Nanos nanos_of(const struct stat& info) {
  return static_cast<Nanos>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

struct ListedFile {
  std::string name;
  Nanos modified = 0;
};

struct Entry {
  std::string key;
  Nanos modified = 0;
};

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// Applies the age rule while going through the files, then the count rule to the entries that
// survived. It returns nothing, so a failure here never keeps the caller from getting the folder.
void prune(const fs::path& dir) {
  const Nanos cutoff = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           (infra::now() - max_entry_age).time_since_epoch())
                           .count();
  // One pass over the folder, one stat per file.
  std::vector<ListedFile> files;
  // Also holds names that `files` leaves out, such as one whose stat failed, so a text file is not
  // taken for an orphan when its record is present but could not be examined.
  std::set<std::string, std::less<>> names;  // every entry, of any kind
  bool listed_whole = true;
  std::error_code ec;
  fs::directory_iterator listing(dir, ec);
  if (ec) return;
  for (const fs::directory_iterator end; listing != end; listing.increment(ec)) {
    if (ec) {
      listed_whole = false;
      break;
    }
    const std::string name = listing->path().filename().string();
    names.insert(name);
    struct stat info {};
    if (::stat(listing->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !infra::is_valid_utf8(name)) continue;
    files.push_back({name, nanos_of(info)});
  }
  // A failed increment can make the iterator equal to `end`, which leaves the loop before the
  // check in its body runs; the error is therefore looked at again here.
  if (ec) listed_whole = false;

  std::map<std::string, Nanos, std::less<>> times;
  for (const auto& file : files) times.emplace(file.name, file.modified);
  // A missing file counts as time 0, so a failure record without a text file is judged by its own
  // time.
  const auto time_of = [&times](const std::string& name) {
    auto found = times.find(name);
    return found == times.end() ? Nanos{0} : found->second;
  };

  std::vector<Entry> kept;
  for (const auto& file : files) {
    std::string_view name = file.name;
    if (name.ends_with(record_suffix)) {
      const std::string key(name.substr(0, name.size() - record_suffix.size()));
      // The younger file decides for the pair: a record 8 days old beside a text 6 days old is
      // kept.
      const Nanos modified = std::max(file.modified, time_of(key + std::string(text_suffix)));
      if (modified < cutoff) {
        remove_quietly(dir / (key + std::string(text_suffix)));
        remove_quietly(dir / file.name);
      } else {
        kept.push_back({key, modified});
      }
    } else if (name.ends_with(text_suffix)) {
      const std::string key(name.substr(0, name.size() - text_suffix.size()));
      // The age condition spares a fresh text whose record is still to be written, as the text is
      // written first.
      if (!names.contains(key + std::string(record_suffix)) && file.modified < cutoff) remove_quietly(dir / file.name);
    }
  }
  // After a broken-off listing only the age rule has been applied; the count rule waits for a
  // later pass.
  if (!listed_whole) return;
  // Newest first; equal times (to the millisecond) keep their listing order.
  std::ranges::stable_sort(kept, std::greater<>{}, [](const Entry& entry) { return std::max<Nanos>(entry.modified, 0) / 1'000'000; });
  // With 130 kept entries, indexes 128 and 129, the two oldest, are removed.
  for (std::size_t i = max_entries; i < kept.size(); ++i) {
    remove_quietly(dir / (kept[i].key + std::string(text_suffix)));
    remove_quietly(dir / (kept[i].key + std::string(record_suffix)));
  }
}

std::expected<void, std::string> ensure_parent(const fs::path& record_path) {
  // A bare file name has an empty parent path, for which `create_directories` would report an
  // error.
  if (!record_path.has_parent_path()) return {};
  std::error_code ec;
  fs::create_directories(record_path.parent_path(), ec);
  if (ec) return std::unexpected("shadow_cache_dir_failed: " + ec.message());
  return {};
}

std::expected<void, std::string> write_record(const fs::path& record_path, const ShadowCacheMeta& meta) {
  // Dumping replaces invalid UTF-8 rather than failing, so the record always has its text.
  if (auto written = infra::write_file_in_place(record_path, render_shadow_cache_meta(meta)); !written)
    return std::unexpected("shadow_meta_write_failed: " + written.error());
  return {};
}

}  // namespace

std::expected<fs::path, std::string> shadow_cache_dir() {
  auto cache = infra::runtime_cache_dir();
  if (!cache) return std::unexpected(cache.error());
  const fs::path dir = *cache / "document_text" / "shadow";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(ec.message());
  // Pruning comes before the caller adds its entry, so the folder can exceed the count limit until
  // the next call.
  prune(dir);
  return dir;
}

std::string shadow_cache_key(const fs::path& path, std::uint64_t size, runtime::Uint128 mtime_ms, std::string_view type) {
  // The separators keep neighbouring numbers apart: size 12 with time 3 and size 1 with time 23
  // would otherwise both read "123". The path is not made absolute, so two spellings of one file's
  // path are hashed as different texts. The cache version is not hashed either; only the record's
  // `cache_version` tells versions apart.
  return infra::fnv1a64_hex(fmt::format("{}#{}#{}#{}", infra::utf8_sanitize(path.native()), size, mtime_ms, type));
}

std::pair<fs::path, fs::path> shadow_cache_paths(const fs::path& dir, std::string_view key) {
  return {dir / fmt::format("{}{}", key, text_suffix), dir / fmt::format("{}{}", key, record_suffix)};
}

std::string render_shadow_cache_meta(const ShadowCacheMeta& meta) {
  return infra::json_dump(infra::write_record(meta), 2);
}

std::expected<void, std::string> write_success_shadow_cache(const fs::path& text_path, const fs::path& record_path,
                                                            std::string_view text, const ShadowCacheMeta& meta) {
  if (auto made = ensure_parent(record_path); !made) return made;
  // A failed text write returns before the record is touched, so no new record describes a text
  // that was not stored.
  if (auto written = infra::write_file_in_place(text_path, text); !written)
    return std::unexpected("shadow_text_write_failed: " + written.error());
  return write_record(record_path, meta);
}

std::expected<void, std::string> write_failure_shadow_cache(const fs::path& record_path, const fs::path& source_path,
                                                            std::string_view type, std::uint64_t size,
                                                            std::uint64_t mtime_ms, std::string_view error_code,
                                                            std::string_view error_message,
                                                            const std::optional<std::string>& reason) {
  // Fields not set below keep their defaults, which gives the record the current version, zero
  // counts and no sections. A text file already stored under the same key is left alone.
  ShadowCacheMeta meta;
  meta.original_path = infra::utf8_sanitize(source_path.native());
  meta.original_type = std::string(type);
  meta.extraction_status = "failed";
  meta.error_code = std::string(error_code);
  meta.error_message = std::string(error_message);
  meta.error_reason = reason;
  meta.source_size = size;
  meta.source_mtime_ms = mtime_ms;
  if (auto made = ensure_parent(record_path); !made) return made;
  return write_record(record_path, meta);
}

}  // namespace ostrel::documents::document_text
