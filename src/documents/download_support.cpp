#include "documents/download_support.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "infra/files/beside_target_temps.hpp"
#include "infra/files/confined_folders.hpp"
#include "documents/registry.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/unique_fd.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/hashing.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::documents::download_support {

namespace fs = std::filesystem;

namespace {

std::string system_text(int error) { return infra::file_error_text(error); }

// Copies the rest of `from` into `to`; 0 or errno.
int copy_bytes(int from, int to) {
  if (::ioctl(to, FICLONE, from) == 0) return 0;
  char buffer[64 * 1024];
  while (true) {
    ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    std::string_view rest(buffer, static_cast<std::size_t>(got));
    while (!rest.empty()) {
      ssize_t written = ::write(to, rest.data(), rest.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
  }
}

// How durable a placed copy is: a document is synced before it takes its
// name; a sidecar is written in place without a sync wherever it is saved
// (a torn or missing one is rebuilt), so its copy is not synced either.
enum class CopySync { synced, unsynced };

// A complete copy of `source` at `destination`, made under a temporary name
// beside it and renamed into place, so that an interrupted copy never stands
// under the destination's name (where it would be kept for good).
std::expected<void, std::string> copy_into_place(const fs::path& source, const fs::path& destination,
                                                 CopySync sync) {
  auto from = infra::open_for_reading(source, O_RDONLY);
  if (!from) return std::unexpected(system_text(from.error()));
  struct stat info {};
  if (::fstat(from->get(), &info) != 0) return std::unexpected(system_text(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(system_text(EINVAL));
  const infra::BesideTargetTemp temp_file(destination);
  const fs::path& temp = temp_file.path();
  auto to = infra::open_for_writing(temp, O_WRONLY | O_CREAT | O_EXCL, info.st_mode & 0777);
  if (!to) return std::unexpected(system_text(to.error()));
  int error = copy_bytes(from->get(), to->get());
  if (!error && sync == CopySync::synced && ::fsync(to->get()) != 0) error = errno;
  if (!error && ::close(to->release()) != 0) error = errno;
  if (!error) {
    if (auto moved = infra::rename_entry(temp, destination); !moved) error = moved.error();
  }
  if (error) {
    (void)infra::remove_file(temp);
    return std::unexpected(system_text(error));
  }
  return {};
}

}  // namespace

std::expected<fs::path, std::string> get_session_downloads_dir(const runtime::ToolSessionState& session) {
  // A state without a folder of its own would put the downloads in the process's working folder.
  if (!session.session_dir.is_absolute()) return std::unexpected(std::string("The session has no folder for downloads"));
  fs::path dir = session.session_dir / "downloads";
  if (auto made = infra::ensure_dir(dir); !made) return std::unexpected(made.error());
  return dir;
}

namespace {

// Whether the copy was made now (false: the destination was there already).
std::expected<bool, std::string> ensure_copy(const fs::path& source, const fs::path& destination, CopySync sync) {
  // A copy there is kept; a link standing in its place is replaced.
  struct stat info {};
  if (::lstat(destination.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) return false;
  if (destination.has_parent_path()) {
    if (auto made = infra::create_folders(destination.parent_path()); !made)
      return std::unexpected(system_text(made.error()));
  }
  if (auto copied = copy_into_place(source, destination, sync); !copied) return std::unexpected(copied.error());
  return true;
}

}  // namespace

std::expected<void, std::string> ensure_link_or_copy(const fs::path& source, const fs::path& destination) {
  if (auto copied = ensure_copy(source, destination, CopySync::synced); !copied)
    return std::unexpected(copied.error());
  return {};
}

std::expected<MaterializedDocument, std::string> materialize_cached_document(const fs::path& cache_path,
                                                                             const fs::path& session_path) {
  if (auto placed = ensure_copy(cache_path, session_path, CopySync::synced); !placed)
    return std::unexpected(placed.error());
  const fs::path cache_sidecar = registry::metadata_path_for(cache_path);
  std::error_code ec;
  if (!fs::exists(cache_sidecar, ec)) return MaterializedDocument{};
  auto sidecar = ensure_copy(cache_sidecar, registry::metadata_path_for(session_path), CopySync::unsynced);
  if (!sidecar) return std::unexpected(sidecar.error());
  return MaterializedDocument{.sidecar_copied = *sidecar};
}

std::expected<void, std::string> update_download_index(const fs::path& downloads_dir, const std::string& id,
                                                       const std::string& url, const fs::path& cache_path,
                                                       const fs::path& session_path, const std::string& downloaded_at,
                                                       std::uint64_t file_size, std::uint64_t line_count,
                                                       std::uint64_t char_count) {
  DownloadIndexItem entry{id,           url,       infra::path_text(cache_path), infra::path_text(session_path),
                          downloaded_at, file_size, line_count,                  char_count};
  const fs::path path = downloads_dir / "index.json";
  DownloadIndex index;
  auto bytes = infra::read_file_bytes(path);
  // EXDEV: a link out stands there, which the write below replaces (or refuses).
  if (!bytes && bytes.error() != ENOENT && bytes.error() != EXDEV) return std::unexpected(system_text(bytes.error()));
  if (bytes) {
    // An index of another shape is dropped: it will hold the new entry only.
    if (auto parsed = infra::read_json_text<DownloadIndex>(*bytes)) index = std::move(*parsed);
  }
  auto same = std::ranges::find(index.items, id, &DownloadIndexItem::id);
  if (same != index.items.end()) {
    *same = std::move(entry);
  } else {
    index.items.push_back(std::move(entry));
  }
  auto folder = infra::open_entry_folder(path, infra::LinkAtEntry::replace);
  if (!folder) return std::unexpected(system_text(folder.error()));
  auto written =
      infra::write_file_atomic_at(folder->folder.get(), folder->name, infra::json_dump(infra::write_record(index), 2));
  if (!written) return std::unexpected(system_text(written.error()));
  return {};
}

}  // namespace ostrel::documents::download_support
