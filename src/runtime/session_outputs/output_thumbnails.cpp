/*
 * Answers a request for an Office file's thumbnail in one pass: find the session folder, resolve
 * the path inside it, open the file as a zip archive, pull out the embedded picture, store it in
 * the cache and read it back as a data URL. read_thumbnail_part returns either the picture or
 * notes on why the parts present were unusable, and the caller turns those notes into its error
 * text. The part's extension names the cache file, and local_image_preview_from_path later derives
 * the MIME type from that name. The size cap applies both when the part is unpacked and when the
 * cache file is read.
 */
#include "runtime/session_outputs/output_thumbnails.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/core.h>

#include "infra/files/atomic_file.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/files/unique_fd.hpp"
#include "infra/files/zip_open.hpp"
#include "infra/hashing.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/session_folders.hpp"
#include "runtime/session_outputs/output_rules.hpp"

namespace fs = std::filesystem;

namespace ostrel::runtime::session_outputs {
namespace {

struct ThumbnailPart {
  std::string_view name;
  std::string_view extension;
};
// Tried in this order, and the first usable part wins. The extension becomes that of the cache
// file, so it has to be one local_image_preview_from_path accepts.
constexpr std::array<ThumbnailPart, 3> kParts = {{{"docProps/thumbnail.jpeg", "jpg"},
                                                  {"docProps/thumbnail.jpg", "jpg"},
                                                  {"docProps/thumbnail.png", "png"}}};

std::string system_text(int error) { return infra::file_error_text(error); }

std::string lowered_extension(const fs::path& path) {
  std::string extension = path.extension().string();
  // Drops the dot, so "Plan.DOCX" gives "docx"; a name without an extension gives an empty text.
  if (!extension.empty()) extension.erase(0, 1);
  return infra::ascii_lowercase(extension);
}

struct ZipCloser {
  // zip_discard closes the archive without writing anything back, which suits one that is only
  // read.
  void operator()(zip_t* zip) const { zip_discard(zip); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

struct FoundPart {
  std::string bytes;
  // Points into kParts, which lives as long as the program, so it stays valid after the archive is
  // closed.
  std::string_view extension;
};

// The first usable thumbnail part, or the notes of the parts that were there
// but could not be used. Reads at most the cap (plus one byte), whatever the
// entry's header claims.
std::expected<FoundPart, std::vector<std::string>> read_thumbnail_part(zip_t* zip) {
  std::vector<std::string> notes;
  for (const ThumbnailPart& part : kParts) {
    const std::string name(part.name);
    const zip_int64_t index = zip_name_locate(zip, name.c_str(), ZIP_FL_ENC_RAW);
    // An absent part leaves no note, so the caller can report that none was found rather than that
    // none was usable.
    if (index < 0) continue;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &stat) != 0) continue;
    // The size in the archive's directory serves only to reject early, and only when libzip marks
    // it as known. The bytes really unpacked are checked again after the loop.
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size == 0) {
      notes.push_back(fmt::format("{} is empty", name));
      continue;
    }
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > output_thumbnail_max_bytes) {
      notes.push_back(fmt::format("{} is too large ({} bytes > {} bytes)", name, stat.size, output_thumbnail_max_bytes));
      continue;
    }
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0);
    if (!file) continue;
    std::string bytes;
    std::optional<std::string> failure;
    char buffer[65536];
    // The loop goes on at exactly the cap, so a part of 5242880 bytes can reach its end and be
    // accepted, while a longer one shows itself by the next read. That read can pass the cap by up
    // to one buffer.
    while (bytes.size() <= output_thumbnail_max_bytes) {
      const zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
      if (got < 0) {
        // The text belongs to the open entry, so it is copied into the string before zip_fclose.
        failure = zip_file_strerror(file);
        break;
      }
      if (got == 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    zip_fclose(file);
    if (failure) {
      notes.push_back(fmt::format("{} failed to read: {}", name, *failure));
    } else if (bytes.size() > output_thumbnail_max_bytes) {
      notes.push_back(
          fmt::format("{} is too large ({} bytes > {} bytes)", name, bytes.size(), output_thumbnail_max_bytes));
    } else if (bytes.empty()) {
      notes.push_back(fmt::format("{} is empty", name));
    } else {
      return FoundPart{std::move(bytes), part.extension};
    }
  }
  return std::unexpected(std::move(notes));
}

void append_le64(std::string& out, std::uint64_t value) {
  // Shifting instead of copying memory gives the same bytes on every machine, and so the same key:
  // 258 becomes 02 01 followed by six zero bytes.
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

}  // namespace

std::string output_thumbnail_cache_key(std::string_view canonical_path, std::uint64_t size_bytes,
                                       std::uint64_t modified_ms) {
  // The path needs no separator: the last 16 bytes of the input are the size and the time, so
  // different triples cannot run together into the same input.
  std::string input(canonical_path);
  append_le64(input, size_bytes);
  append_le64(input, modified_ms);
  return infra::sha256_hex(input).substr(0, 32);
}

std::expected<LocalImagePreview, std::string> local_image_preview_from_path(const fs::path& path) {
  struct stat metadata {};
  if (::stat(path.c_str(), &metadata) != 0)
    return std::unexpected("Failed to stat output thumbnail: " + system_text(errno));
  // Taken before the file is opened, so an empty or oversized file is refused without reading it.
  const auto size = static_cast<std::uint64_t>(metadata.st_size);
  if (size == 0) return std::unexpected("Output thumbnail is empty: " + infra::path_text(path));
  if (size > output_thumbnail_max_bytes)
    return std::unexpected(
        fmt::format("Output thumbnail is too large ({} bytes > {} bytes)", size, output_thumbnail_max_bytes));
  const std::string extension = lowered_extension(path);
  std::string mime;
  if (extension == "png") mime = "image/png";
  else if (extension == "jpg" || extension == "jpeg") mime = "image/jpeg";
  else return std::unexpected("Unsupported output thumbnail type: " + infra::path_text(path));

  auto opened = infra::open_for_reading(path, O_RDONLY);
  if (!opened) return std::unexpected("Failed to read output thumbnail: " + system_text(opened.error()));
  const infra::UniqueFd fd = std::move(*opened);
  // Never more than the cap, even if the file grows meanwhile.
  auto bytes = infra::read_fd_bytes(fd.get(), output_thumbnail_max_bytes);
  if (!bytes && bytes.error() == infra::kFileTooLarge) {
    // It grew past the cap since its size was taken.
    const auto grown = ::fstat(fd.get(), &metadata) == 0 ? static_cast<std::uint64_t>(metadata.st_size) : size;
    return std::unexpected(fmt::format("Output thumbnail is too large ({} bytes > {} bytes)", std::max(size, grown),
                                       output_thumbnail_max_bytes));
  }
  if (!bytes) return std::unexpected("Failed to read output thumbnail: " + system_text(bytes.error()));
  // Base64 turns each started group of 3 bytes into 4 characters, so a picture at the cap of
  // 5242880 bytes gives 6990508 characters after the prefix.
  return LocalImagePreview{.mime_type = mime,
                           .data_url = fmt::format("data:{};base64,{}", mime, infra::base64_encode(*bytes)),
                           .size_bytes = size};
}

std::expected<LocalImagePreview, std::string> read_session_output_thumbnail_preview(std::string_view session_id,
                                                                                     std::string_view path) {
  const std::string id(infra::trim_whitespace(session_id));
  if (id.empty()) return std::unexpected(std::string("Session id is required for output thumbnails"));
  auto folder = select_canonical_session_folder(id);
  if (!folder) return std::unexpected(folder.error());
  // Two failures are kept apart: the outer value carries an error from the search, the inner one
  // is empty when no folder belongs to the id.
  if (!*folder) return std::unexpected("Session folder not found: " + id);
  const fs::path session_dir = **folder;

  auto resolved = resolve_candidate_path(session_dir, path);
  if (!resolved) return std::unexpected(std::string("Output file is not available in this session"));
  const std::string extension = lowered_extension(*resolved);
  // These three formats are zip packages; the older doc, xls and ppt are not, so they are refused
  // before an archive is opened.
  if (extension != "docx" && extension != "xlsx" && extension != "pptx")
    return std::unexpected("Output thumbnails are not supported for this file type: " + infra::path_text(*resolved));

  auto opened = infra::open_for_reading(*resolved, O_RDONLY);
  if (!opened) return std::unexpected("Failed to open output file for thumbnail: " + system_text(opened.error()));
  infra::UniqueFd fd = std::move(*opened);
  int code = 0;
  ZipHandle zip(infra::open_zip_fd(fd.get(), ZIP_RDONLY, &code));
  if (!zip) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // Copied into a string because zip_error_fini frees what the error holds.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected("Output file has no readable OOXML thumbnail package: " + text);
  }
  // Released only after a successful open. On the failure path above, fd still owns the descriptor
  // and closes it; without the release it would be closed twice.
  fd.release();  // the archive owns it now

  auto part = read_thumbnail_part(zip.get());
  // The part holds its own copy of the bytes, so the archive and its descriptor can go before the
  // cache is touched.
  zip.reset();
  if (!part) {
    const std::vector<std::string>& notes = part.error();
    if (notes.empty())
      return std::unexpected("No supported embedded Office thumbnail found in " + infra::path_text(*resolved));
    std::string joined;
    for (const std::string& note : notes) joined += (joined.empty() ? "" : "; ") + note;
    return std::unexpected(
        fmt::format("No usable embedded Office thumbnail found in {} ({})", infra::path_text(*resolved), joined));
  }

  struct stat metadata {};
  if (::stat(resolved->c_str(), &metadata) != 0)
    return std::unexpected("Failed to stat output file for thumbnail: " + system_text(errno));
  // The canonical form lets a file reached through different spellings share one cache entry; if
  // it cannot be had, the path as built stands in.
  const std::string key_path = canonical_path_key(*resolved).value_or(infra::path_text(*resolved));
  const std::string key =
      output_thumbnail_cache_key(key_path, static_cast<std::uint64_t>(metadata.st_size), metadata_modified_ms(metadata));
  // The folder's leading dot makes should_descend_entry skip it, so cached pictures do not turn up
  // as outputs. A changed size or time gives a new key and so a new file name.
  const fs::path cache = session_dir / output_thumbnails_folder / fmt::format("{}.{}", key, part->extension);

  // A cache file of another size (left empty or cut short), or a link, is written again.
  struct stat cached {};
  // With a part of 20480 bytes, a cached file of 8192 bytes is replaced. lstat is needed here
  // because stat would report a link's target as a regular file.
  const bool reusable = ::lstat(cache.c_str(), &cached) == 0 && S_ISREG(cached.st_mode) &&
                        static_cast<std::uint64_t>(cached.st_size) == part->bytes.size();
  if (!reusable) {
    if (auto made = infra::ensure_dir(cache.parent_path()); !made)
      return std::unexpected("Failed to create output thumbnail cache: " + made.error());
    auto written = infra::write_file_atomic(cache, part->bytes);
    if (!written) return std::unexpected("Failed to write output thumbnail cache: " + written.error());
  }
  return local_image_preview_from_path(cache);
}

}  // namespace ostrel::runtime::session_outputs
