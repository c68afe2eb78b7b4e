#pragma once
// The pictures of a Word or PDF export: each image source of the document
// read once, within bounds, and its bytes handed to every picture that
// names it. A source that cannot be read gives no bytes (the image's
// fallback line), never a failed export.
//
// What is read:
// - local paths and `file:` URLs (no host, or "localhost") only beneath the
//   session folder or one of the session's mounted folders, opened through
//   the confined open (no "..", no link leading out), regular files only;
// - http and https addresses through the outbound address rule (public
//   peers only, re-checked on every redirect, at most 5 redirects), 5 s to
//   connect and 20 s in all; a status of 400 to 599 gives nothing.
// Bounds: at most 8 reads at once, 20 MiB per image (a transfer is stopped at
// the cap), 256 MiB of image bytes per export (later images get none).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/export_document.hpp"

namespace ostrel::chat_export {

inline constexpr std::uint64_t kExportImageMaxBytes = 20ull * 1024 * 1024;
inline constexpr std::uint64_t kExportImagesTotalBytes = 256ull * 1024 * 1024;
inline constexpr std::size_t kExportImageFetchesAtOnce = 8;
inline constexpr int kExportImageMaxRedirects = 5;

// The folders local image sources may be read from.
struct ExportImageRoots {
  std::filesystem::path session_dir;
  std::vector<std::filesystem::path> mounted;
};

// The GET settings of one export's image fetches.
struct ExportAssetClient {
  std::chrono::milliseconds connect_timeout{5000};
  std::chrono::milliseconds total_timeout{20000};  // scaled in tests
  std::optional<std::string> ca_file;               // the tests' HTTPS doubles
};

std::expected<ExportAssetClient, std::string> build_export_asset_http_client();
using ExportAssetClientFactory = std::function<std::expected<ExportAssetClient, std::string>()>;

// What one export may still take in image bytes, shared by its fetches.
class ExportImageBudget {
 public:
  explicit ExportImageBudget(std::uint64_t total = kExportImagesTotalBytes) : left_(total) {}
  bool take(std::uint64_t bytes);

 private:
  std::atomic<std::uint64_t> left_;
};

// The source's bytes, or none; never fails.
std::optional<std::string> read_export_image_bytes(std::string_view source, const ExportImageRoots& roots,
                                                   const ExportAssetClient& client, ExportImageBudget& budget);

// Gives each picture (for_each_export_image) the bytes of its trimmed source.
void apply_export_document_image_data(std::vector<ExportDocumentBlock>& blocks,
                                      const std::map<std::string, std::string>& data);

// Reads every image source of the document once and applies the bytes. The
// client is built only when the document has image sources; its failure is
// the step's error.
std::expected<void, std::string> resolve_export_document_assets(
    ExportDocument& document, const ExportImageRoots& roots,
    const ExportAssetClientFactory& make_client = build_export_asset_http_client);

}  // namespace ostrel::chat_export
