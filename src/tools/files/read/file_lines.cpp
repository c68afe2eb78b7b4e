#include "tools/files/read/file_lines.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tools/files/confined_open.hpp"
#include "infra/files/unique_fd.hpp"
#include "infra/process/bounded_output.hpp"
#include "infra/text/utf8.hpp"
#include "tools/files/io_error_text.hpp"
#include "tools/files/write/size_limits.hpp"

namespace ostrel::tools {
namespace {

constexpr std::size_t kReadBlock = 8192;

}  // namespace

std::string_view without_line_ending(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::string_view cut_to_window(std::string_view line, std::uint64_t room) {
  if (line.size() <= room) return line;
  return infra::without_cut_character_at_end(line.substr(0, static_cast<std::size_t>(room)));
}

std::expected<void, std::string> for_each_file_line(const std::filesystem::path& path,
                                                    const std::function<void(std::string_view)>& on_line) {
  auto opened = open_tool_path(path, O_RDONLY);
  if (!opened) return std::unexpected(tool_path_error_text(path, opened.error()));
  infra::UniqueFd fd = std::move(*opened);
  // Never past the read limit, whatever size the file claims or grows to.
  const std::uint64_t limit = files_read_max_bytes();
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0 && static_cast<std::uint64_t>(info.st_size) > limit)
    return std::unexpected(read_too_large_text(path, limit));
  std::uint64_t taken = 0;
  std::string pending;  // the unfinished line carried between blocks
  char block[kReadBlock];
  auto emit = [&](std::string_view line) -> bool {
    if (infra::first_utf8_fault(line)) return false;
    on_line(line);
    return true;
  };
  while (true) {
    ssize_t got = ::read(fd.get(), block, sizeof block);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error_text(errno));
    }
    if (got == 0) break;
    taken += static_cast<std::uint64_t>(got);
    if (taken > limit) return std::unexpected(read_too_large_text(path, limit));
    std::string_view chunk(block, static_cast<std::size_t>(got));
    while (true) {
      std::size_t feed = chunk.find('\n');
      if (feed == std::string_view::npos) {
        pending.append(chunk);
        break;
      }
      bool ok;
      if (pending.empty()) {
        ok = emit(chunk.substr(0, feed + 1));
      } else {
        pending.append(chunk.substr(0, feed + 1));
        ok = emit(pending);
        pending.clear();
      }
      if (!ok) return std::unexpected(std::string("stream did not contain valid UTF-8"));
      chunk.remove_prefix(feed + 1);
    }
  }
  if (!pending.empty() && !emit(pending)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return {};
}

bool metadata_readable(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace ostrel::tools
