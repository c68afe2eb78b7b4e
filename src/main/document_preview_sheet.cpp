#include "main/document_preview_sheet.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "infra/config/environment.hpp"
#include "infra/files/unique_fd.hpp"
#include "infra/text/ascii.hpp"

namespace ostrel::main {
namespace {

// A 0600 file under the temporary folder (TMPDIR, else /tmp) holding `bytes`, named with the
// format's extension (the workbook readers pick their format by it); removed
// when the holder goes.
class TemporaryCopy {
 public:
  static std::expected<TemporaryCopy, std::string> write(const std::string& bytes, std::string_view format) {
    std::string extension;
    for (char c : format) {
      char lower = infra::ascii_lower(c);
      if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) extension += lower;
    }
    std::filesystem::path folder = infra::environment_value("TMPDIR").value_or("");
    if (folder.empty()) folder = "/tmp";
    std::string name = (folder / "ostrel-sheet-XXXXXX").string() + (extension.empty() ? "" : "." + extension);
    int suffix = extension.empty() ? 0 : static_cast<int>(extension.size() + 1);
    infra::UniqueFd fd{::mkostemps(name.data(), suffix, O_CLOEXEC)};
    if (fd.get() < 0) return std::unexpected("Failed to prepare spreadsheet: " + std::system_category().message(errno));
    TemporaryCopy copy(name);
    for (std::size_t written = 0; written < bytes.size();) {
      ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::unexpected("Failed to prepare spreadsheet: " + std::system_category().message(errno));
      written += static_cast<std::size_t>(n);
    }
    return copy;
  }
  TemporaryCopy(TemporaryCopy&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  TemporaryCopy(const TemporaryCopy&) = delete;
  TemporaryCopy& operator=(const TemporaryCopy&) = delete;
  TemporaryCopy& operator=(TemporaryCopy&&) = delete;
  ~TemporaryCopy() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  explicit TemporaryCopy(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace

std::expected<tools::SheetGridAnswer, std::string> get_document_preview_sheet_impl(
    shell::DocumentPreviewState& state, std::string_view document_id, std::int64_t sheet,
    const tools::SheetGridLimits& limits) {
  auto file = shell::preview_file_for_protocol(state, document_id);
  if (!file) return std::unexpected(file.error());
  if (file->preview_kind != shell::DocumentPreviewKind::spreadsheet) {
    return std::unexpected(std::string(kNotASpreadsheetPreview));
  }
  if (sheet < 0) return std::unexpected(std::string(tools::kSheetIndexOutOfRange));
  auto index = static_cast<std::size_t>(sheet);
  if (const auto* local = std::get_if<shell::LocalPreviewContent>(&file->content)) {
    if (auto checked = shell::validate_regular_file(local->path); !checked) return std::unexpected(checked.error());
    return tools::read_sheet_grid(local->path, file->format, index, limits);
  }
  const auto& memory = std::get<shell::MemoryPreviewContent>(file->content);
  auto copy = TemporaryCopy::write(memory.bytes ? *memory.bytes : std::string(), file->format);
  if (!copy) return std::unexpected(copy.error());
  return tools::read_sheet_grid(copy->path(), file->format, index, limits);
}

}  // namespace ostrel::main
