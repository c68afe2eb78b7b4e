/*
 * Wraps a libzip archive opened read-only and hands out its entries by exact stored name. Both
 * ways of opening end in a shared Archive that closes the handle. All content goes through stream,
 * which enforces the size bounds; read gathers its chunks into one string, and read_required_part
 * turns an absent entry into an error.
 */
#include "tools/files/office/office_package.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <fmt/core.h>

#include <cerrno>

#include "infra/files/zip_open.hpp"
#include "tools/files/confined_open.hpp"
#include "tools/files/io_error_text.hpp"

namespace ostrel::tools {

std::string office_part_too_large_by_size(std::string_view name) {
  return fmt::format("Office part '{}' is too large: it expands past {} bytes", name, office_part_max_bytes);
}

std::string office_part_too_large_by_ratio(std::string_view name) {
  return fmt::format("Office part '{}' is too large: it expands more than {} times its stored size", name,
                     office_part_max_ratio);
}

// Owns the libzip handle. Copies of a package share it, and the last one to go closes it;
// discarding closes the archive without writing anything.
struct OfficePackage::Archive {
  zip_t* zip = nullptr;
  ~Archive() {
    if (zip) zip_discard(zip);
  }
};

std::expected<OfficePackage, std::string> OfficePackage::open(const std::filesystem::path& path) {
  // Opening the file first gives the system's own text for a missing or unreadable file.
  auto opened = open_tool_path(path, O_RDONLY);
  if (!opened) return std::unexpected(tool_path_error_text(path, opened.error()));
  // From here the descriptor has no owner, so the failure branch must close it by hand; on success
  // the archive takes it over.
  int fd = opened->release();
  int code = 0;
  zip_t* zip = infra::open_zip_fd(fd, ZIP_RDONLY, &code);
  if (!zip) {
    ::close(fd);
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(text);
  }
  OfficePackage package;
  package.archive_ = std::make_shared<Archive>();
  package.archive_->zip = zip;
  return package;
}

std::expected<OfficePackage, std::string> OfficePackage::open_descriptor(infra::UniqueFd fd) {
  int code = 0;
  // Only lends the descriptor: if opening fails, the parameter still owns it and closes it on
  // return.
  zip_t* zip = infra::open_zip_fd(fd.get(), ZIP_RDONLY, &code);
  if (!zip) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(text);
  }
  fd.release();  // libzip closes it with the archive
  OfficePackage package;
  package.archive_ = std::make_shared<Archive>();
  package.archive_->zip = zip;
  return package;
}

std::uint64_t OfficePackage::entry_count() const {
  zip_int64_t count = zip_get_num_entries(archive_->zip, 0);
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

std::expected<std::string, std::string> OfficePackage::open_entry_name(std::uint64_t index) const {
  const char* name = zip_get_name(archive_->zip, index, ZIP_FL_ENC_RAW);
  if (!name) return std::unexpected(std::string(zip_strerror(archive_->zip)));
  std::string stored = name;
  // Opened and closed at once, without reading data, just to learn whether the entry can be
  // opened.
  zip_file_t* file = zip_fopen_index(archive_->zip, index, 0);
  if (!file) return std::unexpected(std::string(zip_strerror(archive_->zip)));
  zip_fclose(file);
  return stored;
}

std::expected<bool, OfficePackage::StreamError> OfficePackage::stream(
    const std::string& name, const std::function<bool(std::string_view)>& on_chunk) const {
  zip_int64_t index = zip_name_locate(archive_->zip, name.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return false;
  zip_stat_t stat;
  zip_stat_init(&stat);
  const bool stated = zip_stat_index(archive_->zip, static_cast<zip_uint64_t>(index), 0, &stat) == 0;
  // An entry that declares too large a size is refused before it is opened. The loop below still
  // counts the real bytes, since the declared size may be absent or too low.
  if (stated && (stat.valid & ZIP_STAT_SIZE) && stat.size > office_part_max_bytes)
    return std::unexpected(StreamError{.opening = false, .text = office_part_too_large_by_size(name)});
  // An unknown stored size counts as 0, so such an entry fails the ratio test as soon as it passes
  // the floor.
  const std::uint64_t stored = stated && (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : 0;
  zip_file_t* file = zip_fopen_index(archive_->zip, static_cast<zip_uint64_t>(index), 0);
  if (!file) return std::unexpected(StreamError{.opening = true, .text = zip_strerror(archive_->zip)});
  char buffer[65536];
  std::uint64_t expanded = 0;
  for (;;) {
    zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
    if (got < 0) {
      // The text is copied before the close, because libzip keeps it with the open file.
      StreamError error{.opening = false, .text = zip_file_strerror(file)};
      zip_fclose(file);
      return std::unexpected(std::move(error));
    }
    if (got == 0) break;
    expanded += static_cast<std::uint64_t>(got);
    std::optional<std::string> too_large;
    if (expanded > office_part_max_bytes) too_large = office_part_too_large_by_size(name);
    else if (expanded > office_part_ratio_floor && expanded / office_part_max_ratio > stored)
      too_large = office_part_too_large_by_ratio(name);
    if (too_large) {
      zip_fclose(file);
      return std::unexpected(StreamError{.opening = false, .text = std::move(*too_large)});
    }
    // Runs after the bounds check, so the chunk that crosses a bound is never handed over. Earlier
    // chunks already were, so a caller must discard them on an error. Stopping early still returns
    // true.
    if (!on_chunk(std::string_view(buffer, static_cast<std::size_t>(got)))) break;
  }
  zip_fclose(file);
  return true;
}

std::vector<std::string> OfficePackage::entry_names() const {
  std::vector<std::string> names;
  zip_int64_t count = zip_get_num_entries(archive_->zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    // An entry whose name cannot be read is left out, so a position in this list need not equal
    // the archive index.
    if (const char* name = zip_get_name(archive_->zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW)) {
      names.emplace_back(name);
    }
  }
  return names;
}

bool OfficePackage::contains(const std::string& name) const {
  return zip_name_locate(archive_->zip, name.c_str(), ZIP_FL_ENC_RAW) >= 0;
}

std::expected<std::optional<std::string>, std::string> OfficePackage::read(const std::string& name) const {
  std::string bytes;
  auto streamed = stream(name, [&](std::string_view chunk) {
    bytes.append(chunk);
    return true;
  });
  if (!streamed) return std::unexpected(std::move(streamed.error().text));
  // Separates an absent entry (no value) from an empty one (an empty string).
  if (!*streamed) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(bytes));
}

std::expected<std::string, std::string> read_required_part(const OfficePackage& package, const std::string& name) {
  auto bytes = package.read(name);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return std::unexpected(std::string("specified file not found in archive"));
  return std::move(**bytes);
}

}  // namespace ostrel::tools
