#include "tools/files/read/line_window_reads.hpp"

#include <algorithm>
#include <deque>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/core.h>

#include "tools/files/read/file_lines.hpp"
#include "tools/files/write/size_limits.hpp"
#include "tools/files/read/read_completeness.hpp"
#include "infra/saturating.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {
namespace {

std::expected<void, std::string> require_existing(const std::filesystem::path& path) {
  if (!metadata_readable(path)) return std::unexpected(fmt::format("File not found: {}", infra::path_text(path)));
  return {};
}

template <class Lines>
std::string join_lines(const Lines& lines) {
  std::string out;
  bool first = true;
  for (const std::string& line : lines) {
    if (!first) out.push_back('\n');
    out.append(line);
    first = false;
  }
  return out;
}

template <class Lines>
infra::Json window_result(const std::filesystem::path& path, const Lines& lines,
                          const FileReadCompleteness& completeness) {
  infra::Json result = infra::Json::object();
  result["path"] = infra::path_text(path);
  result["content_kind"] = "text";
  result["content"] = join_lines(lines);
  result["lines"] = lines.size();
  result["range"] = fmt::format("{}-{}", completeness.start_line, completeness.end_line);
  insert_file_read_completeness(result, completeness);
  return result;
}

}  // namespace

std::expected<infra::Json, std::string> fs_head(const std::filesystem::path& path, std::uint64_t count,
                                                std::uint64_t offset) {
  if (auto found = require_existing(path); !found) return std::unexpected(found.error());
  std::vector<std::string> kept;
  std::uint64_t total = 0;
  std::uint64_t room = files_read_window_bytes;  // left of the window; 0 once a line did not fit
  auto read = for_each_file_line(path, [&](std::string_view raw) {
    const std::string_view line = without_line_ending(raw);
    if (total >= offset && kept.size() < count && room > 0) {
      if (kept.empty() || line.size() < room) {
        const std::string_view part = cut_to_window(line, room);
        kept.emplace_back(part);
        room -= std::min<std::uint64_t>(room, part.size() + 1);
      } else {
        room = 0;
      }
    }
    ++total;
  });
  if (!read) return std::unexpected(read.error());
  FileReadCompleteness completeness{.total_lines = total};
  std::uint64_t returned = kept.size();
  if (returned > 0) {
    completeness.start_line = infra::saturating_add(offset, 1);
    completeness.end_line = infra::saturating_add(offset, returned);
    completeness.has_more = offset > 0 || infra::saturating_add(offset, returned) < total;
  } else {
    completeness.has_more = total > 0;
  }
  infra::Json result = window_result(path, kept, completeness);
  result["offset"] = offset;
  return result;
}

std::expected<infra::Json, std::string> fs_tail(const std::filesystem::path& path, std::uint64_t count) {
  if (auto found = require_existing(path); !found) return std::unexpected(found.error());
  std::deque<std::string> ring;
  std::uint64_t total = 0;
  std::uint64_t bytes = 0;  // of the ring's lines, each with its joining line feed
  auto read = for_each_file_line(path, [&](std::string_view raw) {
    ++total;
    if (count == 0) return;
    ring.emplace_back(cut_to_window(without_line_ending(raw), files_read_window_bytes));
    bytes += ring.back().size() + 1;
    while (ring.size() > count || (ring.size() > 1 && bytes > files_read_window_bytes + 1)) {
      bytes -= ring.front().size() + 1;
      ring.pop_front();
    }
  });
  if (!read) return std::unexpected(read.error());
  FileReadCompleteness completeness{.total_lines = total};
  if (!ring.empty()) {
    completeness.start_line = total - ring.size() + 1;
    completeness.end_line = total;
    completeness.has_more = completeness.start_line > 1;
  }
  return window_result(path, ring, completeness);
}

}  // namespace ostrel::tools
