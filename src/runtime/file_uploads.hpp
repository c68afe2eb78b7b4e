#pragma once
// Files the page sends as bytes, for a page that has no file paths (a browser
// gives none). An upload is announced with its name and size, its bytes come
// in chunks in order, and finishing it moves the complete file by one rename
// to a folder of its own under the destination, keeping the file's name:
// "<destination>/<upload id>/<name>". Until then the bytes sit in a hidden
// temporary file in the destination folder, so no reader ever sees a torn
// file; a failed, cancelled or abandoned upload (no chunk for 10 minutes,
// swept when the next upload starts, as are the temporary files a core that
// ended left in that folder) leaves nothing behind.
//
// The caller chooses the destination and the rules of the upload's purpose
// (the file types the pickers offer, a size limit). Names are checked, never
// repaired: a name must be one plain file name. Errors are "CODE: words".
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/file_pickers.hpp"

namespace ostrel::runtime {

// A chunk is the base64 text of at most this many bytes (well inside a bridge frame).
inline constexpr std::uint64_t kMaxUploadChunkBytes = 8ull * 1024 * 1024;
inline constexpr std::size_t kMaxOpenUploads = 16;
inline constexpr std::chrono::minutes kUploadIdleLimit{10};
// Attachments sent as bytes: the preview's own limit.
inline constexpr std::uint64_t kMaxAttachmentUploadBytes = 100ull * 1024 * 1024;

struct UploadRules {
  std::filesystem::path destination;    // created on demand
  std::vector<std::string> extensions;  // lower case, without the dot
  std::uint64_t max_bytes = 0;
  std::string what;  // "an attachment", "a skill package": named in error texts
};

struct OpenUpload {
  std::filesystem::path temp_path;
  std::filesystem::path destination;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t received = 0;
  std::chrono::system_clock::time_point last_activity;
};

// The uploads in progress, a managed state of the application.
struct FileUploadState {
  std::mutex mutex;
  std::map<std::string, OpenUpload, std::less<>> uploads;
};

// The rules of the page's two purposes: an attachment of the composer, into
// the session workspace's "uploads/files"; a skill package, into the folder
// staged packages are previewed from.
UploadRules attachment_upload_rules(std::filesystem::path destination);
UploadRules skill_package_upload_rules(std::filesystem::path destination, std::uint64_t max_bytes);

// Checks the name, type and size and opens the temporary file; answers the upload id.
std::expected<std::string, std::string> begin_file_upload_impl(FileUploadState& state, const UploadRules& rules,
                                                               std::string_view name, std::uint64_t size);
// Appends the chunk that starts at `offset` (the bytes received so far); answers
// the count received. Any failure ends the upload and removes its bytes.
std::expected<std::uint64_t, std::string> append_file_upload_impl(FileUploadState& state, std::string_view upload_id,
                                                                  std::uint64_t offset, std::string_view data_base64);
// Syncs the complete file and moves it into place.
std::expected<PickedChatFile, std::string> finish_file_upload_impl(FileUploadState& state, std::string_view upload_id);
// Ends the upload and removes its bytes; an unknown id changes nothing.
void cancel_file_upload_impl(FileUploadState& state, std::string_view upload_id);

}  // namespace ostrel::runtime
