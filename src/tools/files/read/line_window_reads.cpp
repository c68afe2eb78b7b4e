#include "tools/files/read/line_window_reads.hpp"

#include <deque>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/core.h>

#include "tools/files/read/file_lines.hpp"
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
  auto read = for_each_file_line(path, [&](std::string_view line) {
    if (total >= offset && kept.size() < count) kept.emplace_back(line);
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
  auto read = for_each_file_line(path, [&](std::string_view line) {
    if (count == 0) {
      ++total;
      return;
    }
    if (ring.size() >= count) ring.pop_front();
    ring.emplace_back(line);
    ++total;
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
