#include "tools/files/search/fs_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/core.h>

#include "infra/text/utf8.hpp"
#include "tools/files/confined_open.hpp"
#include "tools/files/read/file_lines.hpp"
#include "tools/files/fs_time.hpp"
#include "tools/files/io_error_text.hpp"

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

std::expected<Json, std::string> list_folder(const fs::path& path) {
  auto opened = open_tool_folder(path);
  if (!opened) return std::unexpected(tool_path_error_text(path, opened.error()));
  const FolderListing& dir = *opened;
  Json entries = Json::array();
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) return std::unexpected(io_error_text(errno));
      break;
    }
    if (is_dot_or_dot_dot(entry->d_name)) continue;
    auto facts = read_facts(::dirfd(dir.get()), entry->d_name, false);
    if (!facts) return std::unexpected(io_error_text(facts.error()));
    entries.push_back(entry_json(entry->d_name, is_dir_mode(facts->mode) ? "dir" : "file", *facts));
  }
  return entries;
}

// A folder's entries (name, is a folder itself), read whole so that only one
// folder is open at a time however deep the walk goes. None when unreadable.
std::optional<std::vector<std::pair<std::string, bool>>> read_tree_entries(const fs::path& folder) {
  auto opened = open_tool_folder(folder);
  if (!opened) return std::nullopt;
  const FolderListing& dir = *opened;
  std::vector<std::pair<std::string, bool>> entries;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (is_dot_or_dot_dot(entry->d_name)) continue;
    bool is_dir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      auto facts = read_facts(::dirfd(dir.get()), entry->d_name, false);
      if (!facts) continue;
      is_dir = is_dir_mode(facts->mode);
    }
    entries.emplace_back(entry->d_name, is_dir);
  }
  return entries;
}

void walk_tree(const fs::path& folder, std::uint64_t depth, std::uint64_t max_depth, std::vector<std::string>& lines) {
  if (depth > max_depth) return;
  auto entries = read_tree_entries(folder);
  if (!entries) return;
  for (const auto& [name, is_dir] : *entries) {
    std::string line(2 * depth, ' ');
    line += infra::utf8_sanitize(name);
    if (is_dir) line += '/';
    lines.push_back(std::move(line));
    if (is_dir) walk_tree(folder / name, depth + 1, max_depth, lines);
  }
}

}  // namespace

std::expected<Json, std::string> fs_ls(const fs::path& path) {
  auto facts = read_path_facts(path);
  if (!facts) return std::unexpected(path_not_found(path));
  Json entries = Json::array();
  if ((facts->mode & S_IFMT) == S_IFREG) {
    auto again = read_path_facts(path);
    if (!again) return std::unexpected(io_error_text(again.error()));
    entries.push_back(entry_json(path.filename().native(), "file", *again));
  } else {
    auto listed = list_folder(path);
    if (!listed) return std::unexpected(std::move(listed.error()));
    entries = std::move(*listed);
  }
  return Json{{"path", infra::path_text(path)}, {"count", entries.size()}, {"entries", std::move(entries)}};
}

std::expected<Json, std::string> fs_tree(const fs::path& path, std::uint64_t max_depth) {
  auto facts = read_path_facts(path);
  if (!facts) return std::unexpected(path_not_found(path));
  std::vector<std::string> lines{infra::path_text(path)};
  if (is_dir_mode(facts->mode) && max_depth > 0) walk_tree(path, 1, max_depth, lines);
  std::string tree;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) tree += '\n';
    tree += lines[i];
  }
  return Json{{"tree", std::move(tree)}, {"count", lines.size() - 1}};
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
