/*
 * Reads and writes zip archives through libzip, turning its errors into text. A reader comes from
 * a path, a descriptor or bytes in memory; entries are then addressed by index and copied out to a
 * descriptor under a byte limit. A writer collects entries in memory and puts the archive on disk
 * in finish, so one dropped before that writes no entries. Each class holds its libzip handle in a
 * State whose destructor discards whatever is still open.
 */
#include "infra/files/zip_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>
#include <vector>

#include "infra/files/confined_folders.hpp"
#include "infra/files/zip_open.hpp"

namespace ostrel::infra {
namespace {

std::string errno_text(int error) { return std::generic_category().message(error); }

std::string archive_error(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }

// write may take fewer bytes than offered, so the loop goes on from where it stopped; a call
// interrupted by a signal is simply repeated. On failure the part already written stays in the
// file.
std::expected<void, std::string> write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = ::write(fd, data, size);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return {};
}

}  // namespace

struct ZipReader::State {
  zip_t* archive = nullptr;
  ~State() {
    // zip_discard frees the handle without writing anything back.
    if (archive) zip_discard(archive);
  }
};

ZipReader::ZipReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
// Defined here and not in the class, because unique_ptr can destroy a State only where its type is
// complete; the same holds for the moves.
ZipReader::~ZipReader() = default;

std::expected<ZipReader, std::string> ZipReader::open(const std::filesystem::path& path) {
  // Beneath a session folder: no link out, and nothing but a regular file.
  auto fd = open_for_reading(path, O_RDONLY);
  if (!fd) return std::unexpected(file_error_text(fd.error()));
  // release gives the descriptor up, so from here on open_fd alone answers for closing it.
  return open_fd(fd->release());
}

namespace {

std::string code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

// Takes over the descriptor whether it succeeds or not: the archive keeps it on success, and it is
// closed here on failure. The caller must not close it again.
std::expected<ZipReader, std::string> ZipReader::open_fd(int fd) {
  int code = 0;
  zip_t* archive = open_zip_fd(fd, ZIP_RDONLY, &code);
  if (!archive) {
    ::close(fd);  // zip_fdopen keeps the descriptor only on success
    return std::unexpected(code_text(code));
  }
  auto state = std::make_unique<State>();
  state->archive = archive;
  return ZipReader(std::move(state));
}

std::expected<ZipReader, std::string> ZipReader::open_bytes(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the bytes, and it makes no copy of them either: the caller must
  // keep them alive and unchanged as long as the reader is used.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(std::move(text));
  }
  zip_t* archive = open_zip_source(source, ZIP_RDONLY, &error);
  if (!archive) {
    // The archive owns the source only once it is open, so a failed open leaves it to be freed
    // here.
    zip_source_free(source);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(std::move(text));
  }
  zip_error_fini(&error);
  auto state = std::make_unique<State>();
  state->archive = archive;
  return ZipReader(std::move(state));
}

std::uint64_t ZipReader::entry_count() const {
  const zip_int64_t count = zip_get_num_entries(state_->archive, 0);
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

std::expected<ZipEntryInfo, std::string> ZipReader::entry(std::uint64_t index) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(state_->archive, index, 0, &stat) != 0) return std::unexpected(archive_error(state_->archive));
  ZipEntryInfo info;
  // libzip marks which fields it could fill; the others keep the defaults of ZipEntryInfo.
  if (stat.valid & ZIP_STAT_NAME) info.name = stat.name;
  if (stat.valid & ZIP_STAT_SIZE) info.size = stat.size;
  if (stat.valid & ZIP_STAT_COMP_SIZE) info.compressed_size = stat.comp_size;
  // A zip marks a folder by a trailing separator in its name; the backslash covers archives whose
  // names use Windows separators.
  info.directory = info.name.ends_with('/') || info.name.ends_with('\\');
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(state_->archive, index, 0, &opsys, &attributes) == 0 &&
      opsys == ZIP_OPSYS_UNIX) {
    // Unix archivers keep the file mode in the upper 16 bits: 0120777 there is a link, 0100644 a
    // regular file. For entries of other systems those bits have no such meaning and are not read.
    info.symlink = S_ISLNK(static_cast<mode_t>(attributes >> 16));
  }
  return info;
}

std::expected<void, std::string> ZipReader::check_entry_opens(std::uint64_t index) const {
  // Opening shows whether libzip can handle the entry's compression and encryption, without
  // unpacking the data; damaged content can still fail later, in copy_entry.
  zip_file_t* file = zip_fopen_index(state_->archive, index, 0);
  if (!file) return std::unexpected(archive_error(state_->archive));
  zip_fclose(file);
  return {};
}

std::expected<ZipCopyResult, std::string> ZipReader::copy_entry(std::uint64_t index, int fd,
                                                                std::uint64_t cap) const {
  zip_file_t* file = zip_fopen_index(state_->archive, index, 0);
  if (!file) return std::unexpected(archive_error(state_->archive));
  // Closes the entry on each of the return paths below.
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> open_file(file, &zip_fclose);
  std::vector<char> buffer(1 << 16);
  ZipCopyResult result;
  while (true) {
    const zip_int64_t read = zip_fread(file, buffer.data(), buffer.size());
    if (read < 0) return std::unexpected(zip_error_strerror(zip_file_get_error(file)));
    if (read == 0) return result;
    auto got = static_cast<std::uint64_t>(read);
    // The limit is held against the bytes really unpacked, not the size the archive declares. With
    // a cap of 100000 and full reads, the first 65536 fit, the second read would reach 131072, so
    // 34464 more are written and over_cap is set. An entry of exactly the cap is not over it, as
    // the next read returns 0.
    if (result.bytes + got > cap) {
      got = cap - result.bytes;
      result.over_cap = true;
    }
    if (auto wrote = write_all(fd, buffer.data(), static_cast<std::size_t>(got)); !wrote) {
      return std::unexpected(wrote.error());
    }
    result.bytes += got;
    if (result.over_cap) return result;
  }
}

DosDateTime dos_date_time(std::chrono::system_clock::time_point utc) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(utc);
  std::tm parts{};
  // The DOS date has seven bits for the year, counted from 1980, so it reaches 2107. A time
  // outside that range becomes midnight of 1 January 1980.
  if (!::gmtime_r(&seconds, &parts) || parts.tm_year < 80 || parts.tm_year > 207) {
    return DosDateTime{.time = 0, .date = static_cast<std::uint16_t>((1 << 5) | 1)};
  }
  // 13:45:31 on 17 May 2024 gives the time 13<<11 | 45<<5 | 15 = 28079 and the date 44<<9 | 5<<5 |
  // 17 = 22705. Seconds are stored halved, so an odd one is rounded down.
  return DosDateTime{
      .time = static_cast<std::uint16_t>((parts.tm_hour << 11) | (parts.tm_min << 5) | (parts.tm_sec / 2)),
      .date = static_cast<std::uint16_t>(((parts.tm_year - 80) << 9) | ((parts.tm_mon + 1) << 5) | parts.tm_mday)};
}

struct ZipWriter::State {
  std::filesystem::path path;
  zip_t* archive = nullptr;
  DosDateTime modified;
  // Counts the entries added in full; finish takes another way when it is zero.
  std::uint64_t entries = 0;
  ~State() {
    if (archive) zip_discard(archive);
  }
};

ZipWriter::ZipWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

std::expected<ZipWriter, std::string> ZipWriter::create(const std::filesystem::path& path,
                                                        std::chrono::system_clock::time_point modified) {
  // libzip writes the file only on closing, so a missing folder or a refused permission would
  // otherwise show up after all the entries were gathered. This also empties an existing file at
  // once.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(errno_text(errno));
  ::close(fd);
  int code = 0;
  zip_t* archive = open_zip_path(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(std::move(text));
  }
  auto state = std::make_unique<State>();
  state->path = path;
  state->archive = archive;
  state->modified = dos_date_time(modified);
  return ZipWriter(std::move(state));
}

std::expected<void, std::string> ZipWriter::add_file(const std::string& name, std::string bytes) {
  zip_t* archive = state_->archive;
  // The source owns a copy the library frees once the archive is written.
  void* data = bytes.empty() ? nullptr : std::malloc(bytes.size());
  if (!bytes.empty() && !data) return std::unexpected(errno_text(ENOMEM));
  if (data) std::memcpy(data, bytes.data(), bytes.size());
  // The final 1 hands the malloc'd block to the source, which frees it with free; until the call
  // succeeds the block is still ours.
  zip_source_t* source = zip_source_buffer(archive, data, bytes.size(), 1);
  if (!source) {
    std::free(data);
    return std::unexpected(archive_error(archive));
  }
  const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // A failed add leaves the source with us. Freeing it frees the block as well, so data must not
    // be freed separately here.
    zip_source_free(source);
    return std::unexpected(archive_error(archive));
  }
  const auto at = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, 6) != 0 ||
      zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(0100644) << 16) !=
          0 ||
      zip_file_set_dostime(archive, at, state_->modified.time, state_->modified.date, 0) != 0) {
    return std::unexpected(archive_error(archive));
  }
  ++state_->entries;
  return {};
}

// Ends the writer: after success the archive pointer is null, so no further file may be added.
std::expected<void, std::string> ZipWriter::finish() {
  zip_t* archive = state_->archive;
  if (state_->entries == 0) {
    // The library removes an archive without entries; write the bare end record.
    zip_discard(archive);
    // Cleared so that the destructor does not discard the handle a second time.
    state_->archive = nullptr;
    const int fd = ::open(state_->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(errno_text(errno));
    // The signature is followed by zeros, which say no entries, an empty directory and no comment:
    // 22 bytes are a whole empty archive.
    const char end_record[22] = {'P', 'K', 5, 6};
    auto wrote = write_all(fd, end_record, sizeof end_record);
    ::close(fd);
    return wrote;
  }
  // zip_close frees the handle only on success; after a failure the pointer is kept and the
  // destructor discards it.
  if (zip_close(archive) != 0) return std::unexpected(archive_error(archive));
  state_->archive = nullptr;
  return {};
}

}  // namespace ostrel::infra
