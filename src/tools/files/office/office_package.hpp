#pragma once
// Read-only access to the parts of an Office package (a ZIP archive): open it
// from a file, list its entries, read one entry whole by its exact name.
// Errors are texts: the system's for the file, libzip's for the archive.
//
// A package comes from outside, so every part is read as a stream with two
// bounds, whatever its header claims: at most `office_part_max_bytes` once
// expanded, and (past the first MiB) at most `office_part_max_ratio` times
// its stored size; a part past either fails with the "too large" texts below
// before more is inflated, so a small file can never expand into gigabytes.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/files/unique_fd.hpp"

namespace ostrel::tools {

inline constexpr std::uint64_t office_part_max_bytes = 32ull * 1024 * 1024;
inline constexpr std::uint64_t office_part_max_ratio = 200;
// Below this many expanded bytes the ratio is not judged (tiny parts of
// repeated markup compress very well).
inline constexpr std::uint64_t office_part_ratio_floor = 1024 * 1024;

// "Office part 'word/document.xml' is too large: it expands past 33554432 bytes"
// or "... it expands more than 200 times its stored size".
std::string office_part_too_large_by_size(std::string_view name);
std::string office_part_too_large_by_ratio(std::string_view name);

class OfficePackage {
 public:
  static std::expected<OfficePackage, std::string> open(const std::filesystem::path& path);
  // Over a file already opened for reading; the package owns it from here.
  static std::expected<OfficePackage, std::string> open_descriptor(infra::UniqueFd fd);

  std::uint64_t entry_count() const;
  // The entry's stored name once it opens for reading (its local header and
  // compression method are readable), or libzip's text.
  std::expected<std::string, std::string> open_entry_name(std::uint64_t index) const;

  // Hands the entry's bytes to `on_chunk` piece by piece, so its size never
  // sets the memory held; `on_chunk` returns false to stop early. False when
  // no entry has the name; a part past the bounds fails (not `opening`) with
  // the "too large" text.
  struct StreamError {
    bool opening = false;  // the entry could not be opened (else: a read failed)
    std::string text;
  };
  std::expected<bool, StreamError> stream(const std::string& name,
                                          const std::function<bool(std::string_view)>& on_chunk) const;

  // Entry names in archive order.
  std::vector<std::string> entry_names() const;
  bool contains(const std::string& name) const;
  // The entry's bytes; none when no entry has that name; an error text when it
  // cannot be read or is past the bounds.
  std::expected<std::optional<std::string>, std::string> read(const std::string& name) const;

 private:
  struct Archive;
  std::shared_ptr<Archive> archive_;
};

// The text of an entry that must be there: "specified file not found in archive" when it is not.
std::expected<std::string, std::string> read_required_part(const OfficePackage& package, const std::string& name);

}  // namespace ostrel::tools
