#pragma once
// Read-only access to the parts of an Office package (a ZIP archive): open it
// from a file, list its entries, read one entry whole by its exact name.
// Errors are texts: the system's for the file, libzip's for the archive.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::tools {

class OfficePackage {
 public:
  static std::expected<OfficePackage, std::string> open(const std::filesystem::path& path);

  // Entry names in archive order.
  std::vector<std::string> entry_names() const;
  bool contains(const std::string& name) const;
  // The entry's bytes; none when no entry has that name; an error text when it cannot be read.
  std::expected<std::optional<std::string>, std::string> read(const std::string& name) const;

 private:
  struct Archive;
  std::shared_ptr<Archive> archive_;
};

// The text of an entry that must be there: "specified file not found in archive" when it is not.
std::expected<std::string, std::string> read_required_part(const OfficePackage& package, const std::string& name);

}  // namespace ostrel::tools
