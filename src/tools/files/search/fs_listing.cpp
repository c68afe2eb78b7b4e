#include "tools/files/search/fs_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/core.h>

#include "infra/text/utf8.hpp"
#include "tools/files/confined_open.hpp"
#include "tools/files/read/file_lines.hpp"
#include "tools/files/fs_time.hpp"
#include "tools/files/io_error_text.hpp"
#include "tools/files/search/directory_walk.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;
namespace fs = std::filesystem;
// File times keep whole seconds only, so far-off years cannot overflow.
using SystemTime = std::chrono::sys_seconds;

struct FileFacts {
  std::uint64_t size = 0;
  std::uint32_t mode = 0;
  std::optional<SystemTime> modified;
  std::optional<SystemTime> created;
};

SystemTime to_system_time(const struct statx_timestamp& stamp) { return SystemTime(std::chrono::seconds(stamp.tv_sec)); }

// The facts of `name` relative to `dir_fd`; the error is errno.
std::expected<FileFacts, int> read_facts(int dir_fd, const char* name, bool follow_links) {
  struct statx raw {};
  const int flags = follow_links ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::statx(dir_fd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &raw) != 0) return std::unexpected(errno);
  FileFacts facts;
  facts.size = raw.stx_size;
  facts.mode = raw.stx_mode;
  if (raw.stx_mask & STATX_MTIME) facts.modified = to_system_time(raw.stx_mtime);
  if (raw.stx_mask & STATX_BTIME) facts.created = to_system_time(raw.stx_btime);
  return facts;
}

std::expected<FileFacts, int> read_path_facts(const fs::path& path) {
  return read_facts(AT_FDCWD, path.c_str(), true);
}

Json time_or_null(const std::optional<SystemTime>& time) { return time ? Json(format_time(*time)) : Json(nullptr); }

bool is_dir_mode(std::uint32_t mode) { return (mode & S_IFMT) == S_IFDIR; }

Json entry_json(std::string_view name, std::string_view type, const FileFacts& facts) {
  return Json{{"name", infra::utf8_sanitize(name)},
              {"type", type},
              {"size", facts.size},
              {"modified", time_or_null(facts.modified)}};
}

std::string path_not_found(const fs::path& path) { return fmt::format("Path not found: {}", infra::path_text(path)); }

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// A folder's entries within `room`, in the order the system lists them; the
// entries past it are counted, their facts not read.
struct FolderEntries {
  Json entries = Json::array();
  std::uint64_t total = 0;
};

std::expected<FolderEntries, std::string> list_folder(const fs::path& path, ListingRoom& room) {
  auto opened = open_tool_folder(path);
  if (!opened) return std::unexpected(tool_path_error_text(path, opened.error()));
  const FolderListing& dir = *opened;
  FolderEntries listed;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) return std::unexpected(io_error_text(errno));
      break;
    }
    if (is_dot_or_dot_dot(entry->d_name)) continue;
    ++listed.total;
    if (!room.take(std::strlen(entry->d_name))) continue;
    auto facts = read_facts(::dirfd(dir.get()), entry->d_name, false);
    if (!facts) return std::unexpected(io_error_text(facts.error()));
    listed.entries.push_back(entry_json(entry->d_name, is_dir_mode(facts->mode) ? "dir" : "file", *facts));
  }
  return listed;
}

// The entries under `folder` down to `depths` levels, counted by the search
// walk, which skips what the outline would. On this thread: it runs once for
// each folder past the outline's bound, however many.
std::uint64_t count_below(const fs::path& folder, std::uint64_t depths) {
  std::uint64_t count = 0;
  walk_directory(folder, static_cast<std::size_t>(depths), 1, [&](const WalkEntry&, std::size_t) { ++count; });
  return count;
}

// One folder of the outline being drawn: as many of its entries (at `depth`)
// as the outline may still draw, read at once, so that no folder of the
// outline stays open however deep it goes.
struct OutlineFolder {
  fs::path path;
  std::uint64_t depth = 0;
  std::vector<std::pair<std::string, bool>> entries;  // name, is a folder itself
  std::size_t next = 0;
};

// The outline of the folders below a root, depth first, a folder's line
// before its contents; an explicit stack rather than recursion, so no depth
// of folders exhausts the stack. Lines go on while `room` takes them; past it
// the entries are counted only.
class Outline {
 public:
  Outline(std::string& text, std::uint64_t max_depth, ListingRoom& room)
      : text_(text), max_depth_(max_depth), room_(room) {}

  void draw(const fs::path& root) {
    open(root, 1);
    while (!folders_.empty()) {
      OutlineFolder& folder = folders_.back();
      if (folder.next == folder.entries.size()) {
        folders_.pop_back();
        continue;
      }
      const auto& [name, is_dir] = folder.entries[folder.next++];
      const std::uint64_t depth = folder.depth;
      fs::path below = is_dir && depth < max_depth_ ? folder.path / name : fs::path();
      add_line(name, is_dir, depth);
      if (!below.empty()) enter(below, depth + 1);  // `folder` may move from here on
    }
  }

  std::uint64_t lines() const { return lines_; }
  std::uint64_t total() const { return total_; }
  bool cut() const { return left_out_ || room_.cut(); }

 private:
  void add_line(std::string_view name, bool is_dir, std::uint64_t depth) {
    ++total_;
    std::string shown = infra::utf8_sanitize(name);
    if (!room_.take(2 * depth + shown.size() + (is_dir ? 1 : 0))) return;
    ++lines_;
    text_ += '\n';
    text_.append(2 * depth, ' ');
    text_ += shown;
    if (is_dir) text_ += '/';
  }

  // Goes on into a folder at `depth`: drawn while there is room, else counted.
  void enter(const fs::path& folder, std::uint64_t depth) {
    if (room_.cut()) {
      total_ += count_below(folder, max_depth_ - depth + 1);
    } else {
      open(folder, depth);
    }
  }

  // Reads a folder's entries, keeping as many as the room has left and
  // counting the others (and what lies below them) at once. An unreadable
  // folder is left out.
  void open(const fs::path& path, std::uint64_t depth) {
    auto opened = open_tool_folder(path);
    if (!opened) return;
    const FolderListing& dir = *opened;
    OutlineFolder folder{.path = path, .depth = depth};
    while (const dirent* entry = ::readdir(dir.get())) {
      if (is_dot_or_dot_dot(entry->d_name)) continue;
      bool is_dir = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        auto facts = read_facts(::dirfd(dir.get()), entry->d_name, false);
        if (!facts) continue;
        is_dir = is_dir_mode(facts->mode);
      }
      if (folder.entries.size() < room_.entries_left()) {
        folder.entries.emplace_back(entry->d_name, is_dir);
        continue;
      }
      left_out_ = true;
      ++total_;
      if (is_dir && depth < max_depth_) total_ += count_below(path / entry->d_name, max_depth_ - depth);
    }
    if (!folder.entries.empty()) folders_.push_back(std::move(folder));
  }

  std::string& text_;
  const std::uint64_t max_depth_;
  ListingRoom& room_;
  std::vector<OutlineFolder> folders_;
  std::uint64_t lines_ = 0;
  std::uint64_t total_ = 0;
  bool left_out_ = false;  // a folder had more entries than the room could take
};

}  // namespace

std::expected<Json, std::string> fs_ls(const fs::path& path, ListingBound bound) {
  auto facts = read_path_facts(path);
  if (!facts) return std::unexpected(path_not_found(path));
  FolderEntries listed;
  ListingRoom room(bound);
  if ((facts->mode & S_IFMT) == S_IFREG) {
    auto again = read_path_facts(path);
    if (!again) return std::unexpected(io_error_text(again.error()));
    listed.entries.push_back(entry_json(path.filename().native(), "file", *again));
    listed.total = 1;
  } else {
    auto read = list_folder(path, room);
    if (!read) return std::unexpected(std::move(read.error()));
    listed = std::move(*read);
  }
  Json result{{"path", infra::path_text(path)}, {"count", listed.entries.size()}};
  put_listing_extent(result, bound, listed.entries.size(), listed.total, room.cut(),
                     "entries (in the order the system lists them)",
                     "To see the others, find in this folder with a pattern that picks them.");
  result["entries"] = std::move(listed.entries);
  return result;
}

std::expected<Json, std::string> fs_tree(const fs::path& path, std::uint64_t max_depth, ListingBound bound) {
  auto facts = read_path_facts(path);
  if (!facts) return std::unexpected(path_not_found(path));
  std::string tree = infra::path_text(path);
  ListingRoom room(bound);
  Outline outline(tree, max_depth, room);
  if (is_dir_mode(facts->mode) && max_depth > 0) outline.draw(path);
  Json result{{"count", outline.lines()}};
  put_listing_extent(result, bound, outline.lines(), outline.total(), outline.cut(), "entries of the outline",
                     "To see the others, draw the tree of a folder further down or with a smaller max_depth.");
  result["tree"] = std::move(tree);
  return result;
}

std::expected<Json, std::string> fs_stat(const fs::path& path) {
  if (!read_path_facts(path)) return std::unexpected(path_not_found(path));
  auto facts = read_path_facts(path);
  if (!facts) return std::unexpected(io_error_text(facts.error()));
  return Json{{"path", infra::path_text(path)},
              {"size", facts->size},
              {"is_file", (facts->mode & S_IFMT) == S_IFREG},
              {"is_dir", is_dir_mode(facts->mode)},
              {"readonly", (facts->mode & 0222) == 0},
              {"modified", time_or_null(facts->modified)},
              {"created", time_or_null(facts->created)}};
}

}  // namespace ostrel::tools
