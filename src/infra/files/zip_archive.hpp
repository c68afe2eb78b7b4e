#pragma once
// ZIP archives from outside read with guards, and archives written with
// fixed entry options. The reader lists entries by index with their stored
// names, declared sizes and whether they are folders or symbolic links, and
// streams an entry's bytes into a file with a cap on what it may yield, so a
// size header that lies cannot fill the disk. Errors are the display texts
// of the file system or the ZIP library (an encrypted entry, a method the
// library cannot read).
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace ostrel::infra {

struct ZipEntryInfo {
  std::string name;  // as stored, "/" separated
  std::uint64_t size = 0;             // declared uncompressed size
  std::uint64_t compressed_size = 0;  // declared compressed size
  bool directory = false;             // the name ends with "/" or "\"
  bool symlink = false;               // Unix mode 0120000 in the external attributes
};

// What streaming one entry into a file gave.
struct ZipCopyResult {
  std::uint64_t bytes = 0;  // written
  bool over_cap = false;    // the entry yielded more than the cap; the file holds the cap's bytes
};

class ZipReader {
 public:
  // Opens the file (the file system's text when that fails) and reads its
  // central directory (the ZIP library's text).
  static std::expected<ZipReader, std::string> open(const std::filesystem::path& path);
  // Reads the central directory of a file already open for reading; the
  // reader takes the descriptor over (closed on failure too).
  static std::expected<ZipReader, std::string> open_fd(int fd);
  // Reads an archive held in memory; `bytes` must outlive the reader.
  static std::expected<ZipReader, std::string> open_bytes(std::string_view bytes);
  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  std::uint64_t entry_count() const;
  std::expected<ZipEntryInfo, std::string> entry(std::uint64_t index) const;
  // Opens and closes the entry: whether its header, method and encryption
  // let it be read (the ZIP library's text when not).
  std::expected<void, std::string> check_entry_opens(std::uint64_t index) const;
  // Streams the entry's decompressed bytes into `fd`, at most `cap` of them.
  std::expected<ZipCopyResult, std::string> copy_entry(std::uint64_t index, int fd, std::uint64_t cap) const;

 private:
  struct State;
  explicit ZipReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Writes a new archive, entry by entry: Deflate at level 6, Unix mode 0644,
// one MS-DOS time for all entries, no encryption. An archive without entries
// is written as the bare end record.
class ZipWriter {
 public:
  // Creates or truncates the file (the file system's text when that fails).
  // `modified` is the UTC time every entry carries.
  static std::expected<ZipWriter, std::string> create(const std::filesystem::path& path,
                                                      std::chrono::system_clock::time_point modified);
  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  ~ZipWriter();  // discards an archive that was not finished

  std::expected<void, std::string> add_file(const std::string& name, std::string bytes);
  // Writes the central directory.
  std::expected<void, std::string> finish();

 private:
  struct State;
  explicit ZipWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The MS-DOS time and date fields of a UTC time; 1980-01-01 00:00 outside
// their range (1980 to 2107).
struct DosDateTime {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};
DosDateTime dos_date_time(std::chrono::system_clock::time_point utc);

}  // namespace ostrel::infra
