#include "tools/files/search/grep_search.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/core.h>

#include "infra/files/atomic_file.hpp"
#include "infra/files/confined_open.hpp"
#include "infra/files/path_status.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/regex.hpp"
#include "tools/files/confined_open.hpp"
#include "infra/text/utf16.hpp"
#include "infra/text/utf8.hpp"
#include "tools/files/search/directory_walk.hpp"
#include "tools/files/search/file_text_budget.hpp"
#include "tools/files/search/grep_records.hpp"
#include "tools/files/search/matching_lines.hpp"
#include "tools/files/search/search_threads.hpp"
#include "tools/files/read/file_lines.hpp"
#include "tools/files/io_error_text.hpp"
#include "tools/files/write/size_limits.hpp"
#include "infra/saturating.hpp"

namespace ostrel::tools {
namespace {

bool is_file_following_links(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Whether `entry`, when it is a symbolic link, leads to a place inside `root`.
bool link_stays_inside(const std::filesystem::path& entry, const std::filesystem::path& root) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(entry, ec))) return true;
  const std::filesystem::path target = infra::canonical_path(entry, ec);
  if (ec) return false;
  const std::filesystem::path canonical_root = infra::canonical_path(root, ec);
  return !ec && infra::path_starts_with(target, canonical_root);
}

// The files to search in `path` itself or, when it is a folder, among its own
// entries (links that stay inside `link_root` followed), as path texts, in the
// order of their paths.
std::expected<std::vector<std::string>, std::string> files_to_search(const std::filesystem::path& path,
                                                                     const std::filesystem::path& link_root) {
  std::vector<std::string> files;
  if (is_file_following_links(path)) {
    files.push_back(path.native());
  } else {
    auto entries = folder_entry_paths(path);
    if (!entries) return std::unexpected(tool_path_error_text(path, entries.error()));
    for (std::string& entry : *entries) {
      if (is_file_following_links(entry) && link_stays_inside(entry, link_root)) files.push_back(std::move(entry));
    }
  }
  sort_in_path_order(files);
  return files;
}

// The text the searcher sees: a UTF-16 file decoded, a UTF-8 byte-order mark dropped.
std::string_view searchable_text(std::string_view bytes, std::string& decoded) {
  if (bytes.starts_with("\xFF\xFE")) {
    decoded = infra::utf16_to_utf8(bytes.substr(2), true);
    return decoded;
  }
  if (bytes.starts_with("\xFE\xFF")) {
    decoded = infra::utf16_to_utf8(bytes.substr(2), false);
    return decoded;
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) return bytes.substr(3);
  return bytes;
}

struct SearchTally {
  std::uint64_t max_file_bytes = kDefaultFilesReadMaxBytes;
  std::uint64_t offset = 0;
  std::uint64_t limit = 1;
  std::uint64_t context_before = 0;
  std::uint64_t context_after = 0;
  std::uint64_t total = 0;
  GrepRecords records;
  infra::Json warnings = infra::Json::array();
};

// Opens a file grep searches by its path: its bytes, or the errno. They are
// read in pieces into `buffer` (kept from file to file), never past
// `max_bytes` (FILES_READ_MAX_BYTES): a file whose size is past it is not read
// at all, one that grows past it while read stops there (kFileTooLarge). The open is
// confined beneath the call's handle root, so a link swapped in after the walk
// listed the file cannot make grep read outside. (Files met by the walk are
// opened in the folder it holds: see count_files_in_tree.)
std::expected<std::string_view, int> read_searched_file(const std::string& file, std::string& buffer,
                                                        std::uint64_t max_bytes) {
  auto opened = open_tool_path(file, O_RDONLY | O_CLOEXEC);
  if (!opened) return std::unexpected(opened.error());
  return infra::read_fd_bytes_into(opened->get(), buffer, max_bytes);
}

void search_bytes(std::string_view bytes, const std::string& file, LineSearchers& searchers, SearchTally& tally) {
  // Context lines come only from a text that is UTF-8 throughout, checked once
  // a match of this file becomes a record.
  std::optional<bool> with_context;
  std::string decoded;
  std::string_view text = searchable_text(bytes, decoded);
  std::string file_text;  // made once, for the first record of this file
  for_each_matching_line(text, searchers, [&](const MatchingLine& match) {
    const std::uint64_t number = match.number;
    if (infra::first_utf8_fault(match.line)) {
      tally.warnings.push_back(fmt::format(
          "{}: line {} matched but is not valid UTF-8; the rest of this file was not searched and its "
          "matches are not counted",
          infra::utf8_sanitize(file), number));
      return false;
    }
    std::uint64_t index = tally.total;
    tally.total = infra::saturating_add(tally.total, 1);
    if (index < tally.offset || tally.records.size() >= tally.limit || tally.records.full()) return true;
    if (file_text.empty()) file_text = infra::utf8_sanitize(file);
    if (!with_context) with_context = !infra::first_utf8_fault(text);
    GrepMatchLine line{.text = text, .line = match.line, .number = number};
    // Where the match is tells which part of a line too long to show whole is shown.
    if (match.line.size() > grep_line_shown_bytes) {
      if (auto start = searchers.line.find_start(match.line, 0); start && *start) line.match_start = **start;
    }
    tally.records.add(file_text, line, *with_context ? tally.context_before : 0,
                      *with_context ? tally.context_after : 0);
    return true;
  });
}

void search_file(const std::string& file, LineSearchers& searchers, SearchTally& tally, std::string& buffer) {
  auto bytes = read_searched_file(file, buffer, tally.max_file_bytes);
  if (bytes) search_bytes(*bytes, file, searchers, tally);
  if (!bytes && bytes.error() == infra::kFileTooLarge)
    tally.warnings.push_back(search_skipped_text(file, tally.max_file_bytes));
}

// A file's matches counted, and the warnings its search gave.
struct FileCount {
  std::string file;
  std::uint64_t matches = 0;
  infra::Json warnings = infra::Json::array();
};

FileCount count_matches(std::string file, std::string_view bytes, LineSearchers& searchers) {
  SearchTally count_only{.offset = std::numeric_limits<std::uint64_t>::max()};
  search_bytes(bytes, file, searchers, count_only);
  return FileCount{std::move(file), count_only.total, std::move(count_only.warnings)};
}

// The count of a file that could not be read: nothing, or the warning that it was skipped.
FileCount unread_file(std::string file, int error, std::uint64_t max_file_bytes) {
  FileCount count{.file = std::move(file)};
  if (error == infra::kFileTooLarge) count.warnings.push_back(search_skipped_text(count.file, max_file_bytes));
  return count;
}

// A worker keeps its buffer from file to file up to this size; a larger one,
// grown for a large file, is let go of once that file is counted.
constexpr std::size_t kKeptBufferBytes = 1 << 20;

// Counts the matches of a file a worker opened, read into its buffer once the
// search's budget has room for the file's size (a file past the read limit is
// refused unread and takes none).
FileCount count_within_budget(std::string file, int fd, std::string& buffer, LineSearchers& searchers,
                              std::uint64_t max_file_bytes, FileTextBudget& budget) {
  struct stat info {};
  const bool told = ::fstat(fd, &info) == 0;
  const std::uint64_t size =
      told && S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  FileTextBudget::Share share = budget.take(size <= max_file_bytes ? size : 0);
  auto bytes = infra::read_fd_bytes_into(fd, buffer, max_file_bytes, told ? &info : nullptr);
  FileCount count = bytes ? count_matches(std::move(file), *bytes, searchers)
                          : unread_file(std::move(file), bytes.error(), max_file_bytes);
  if (buffer.capacity() > kKeptBufferBytes) std::string().swap(buffer);
  return count;
}

// Searches the files one after another.
void search_in_order(const std::vector<std::string>& files, const LinePattern& pattern, SearchTally& tally) {
  LineSearchers searchers(pattern);
  std::string buffer;
  for (const auto& file : files) search_file(file, searchers, tally, buffer);
}

// With every file's matches counted, in file order: searches again only the
// files whose matches can become records and adds the others' counts and
// warnings as they are. The result is the one the ordered search gives.
void tally_counted_files(std::vector<FileCount>& counts, const LinePattern& pattern, SearchTally& tally) {
  LineSearchers searchers(pattern);
  std::string buffer;
  for (auto& count : counts) {
    bool reaches_records = infra::saturating_add(tally.total, count.matches) > tally.offset &&
                           tally.records.size() < tally.limit && !tally.records.full();
    if (count.matches > 0 && reaches_records) {
      search_file(count.file, searchers, tally, buffer);
      continue;
    }
    tally.total = infra::saturating_add(tally.total, count.matches);
    for (auto& warning : count.warnings) tally.warnings.push_back(std::move(warning));
  }
}

// Counts every file's matches on several threads first, then tallies them.
void search_in_parallel(const std::vector<std::string>& files, const LinePattern& pattern,
                        std::size_t workers, SearchTally& tally) {
  std::vector<FileCount> counts(files.size());
  std::atomic<std::size_t> next{0};
  FileTextBudget budget(tally.max_file_bytes);
  run_search_workers(workers, [&](std::size_t) {
    LineSearchers searchers(pattern);
    std::string buffer;
    for (std::size_t i = next++; i < files.size(); i = next++) {
      auto opened = open_tool_path(files[i], O_RDONLY | O_CLOEXEC);
      counts[i] = opened ? count_within_budget(files[i], opened->get(), buffer, searchers, tally.max_file_bytes, budget)
                         : unread_file(files[i], opened.error(), tally.max_file_bytes);
    }
  });
  tally_counted_files(counts, pattern, tally);
}

// Walks the tree and counts each regular file's matches as the walk lists it,
// opened in the folder the walk holds open; in the order of their paths.
std::vector<FileCount> count_files_in_tree(const std::filesystem::path& root, const LinePattern& pattern,
                                           std::uint64_t max_file_bytes) {
  std::size_t workers = search_thread_count(std::numeric_limits<std::size_t>::max());
  struct WorkerState {
    explicit WorkerState(const LinePattern& pattern) : searchers(pattern) {}
    LineSearchers searchers;
    std::string buffer;
    std::vector<FileCount> counts;
  };
  std::vector<std::unique_ptr<WorkerState>> states;
  for (std::size_t i = 0; i < std::max<std::size_t>(workers, 1); ++i) states.push_back(std::make_unique<WorkerState>(pattern));
  FileTextBudget budget(max_file_bytes);
  walk_directory(root, std::nullopt, workers, [&](const WalkEntry& entry, std::size_t worker) {
    if (entry.type != std::filesystem::file_type::regular) return;
    WorkerState& state = *states[worker];
    // Without waiting: a FIFO swapped in since the walk listed a file reads as empty.
    auto opened = infra::open_entry_in_folder(entry.folder_fd, entry.name(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!opened) return;
    state.counts.push_back(
        count_within_budget(entry.path, opened->get(), state.buffer, state.searchers, max_file_bytes, budget));
  });
  std::vector<FileCount> counts;
  for (auto& state : states) {
    counts.insert(counts.end(), std::make_move_iterator(state->counts.begin()),
                  std::make_move_iterator(state->counts.end()));
  }
  std::sort(counts.begin(), counts.end(),
            [](const FileCount& a, const FileCount& b) { return path_order_less(a.file, b.file); });
  return counts;
}

}  // namespace

std::expected<infra::Json, std::string> fs_grep_with_offset(const std::filesystem::path& path,
                                                             std::string_view pattern, bool recursive,
                                                             std::uint64_t context_before,
                                                             std::uint64_t context_after,
                                                             std::uint64_t max_matches, std::uint64_t offset,
                                                             const std::filesystem::path& link_root) {
  // Lines never hold a line feed, so a pattern that needs one could never match.
  if (pattern.find('\n') != std::string_view::npos) {
    return std::unexpected(std::string("the pattern contains a line feed, which no line can match"));
  }
  auto compiled = compile_line_pattern(pattern);
  if (!compiled) return std::unexpected(compiled.error());
  SearchTally tally{.max_file_bytes = files_read_max_bytes(),
                    .offset = offset,
                    .limit = std::max<std::uint64_t>(max_matches, 1),
                    .context_before = context_before,
                    .context_after = context_after};
  if (recursive && !is_file_following_links(path)) {
    auto counts = count_files_in_tree(path, *compiled, tally.max_file_bytes);
    tally_counted_files(counts, *compiled, tally);
  } else {
    auto files = files_to_search(path, link_root);
    if (!files) return std::unexpected(files.error());
    std::size_t workers = search_thread_count(files->size());
    if (workers <= 1) {
      search_in_order(*files, *compiled, tally);
    } else {
      search_in_parallel(*files, *compiled, workers, tally);
    }
  }

  std::uint64_t returned = tally.records.size();
  std::uint64_t reached = infra::saturating_add(offset, returned);
  infra::Json result = infra::Json::object();
  result["pattern"] = std::string(pattern);
  result["count"] = returned;
  result["returned_count"] = returned;
  result["total_matches"] = tally.total;
  result["match_offset"] = offset;
  result["next_match_offset"] = std::min(tally.total, reached);
  result["remaining_matches"] = tally.total > reached ? tally.total - reached : 0;
  result["truncated"] = reached < tally.total;
  result["context_before_lines"] = context_before;
  result["context_after_lines"] = context_after;
  result["matches"] = tally.records.take();
  if (!tally.warnings.empty()) result["warnings"] = std::move(tally.warnings);
  return result;
}

}  // namespace ostrel::tools
