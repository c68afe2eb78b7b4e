/*
 * Builds the record that goes with an attachment's handle from its path and the MIME type it was
 * given. For document types whose text is extracted, it also works out where the shadow cache
 * would keep that text. That place depends on the file's path, size, modification time and type,
 * so it has to be worked out anew after the file changes.
 */
#include "chat/attachments/attachment_metadata.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "documents/attachment_types.hpp"
#include "documents/shadow_cache.hpp"
#include "infra/files/path_status.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using namespace documents::document_text;  // attachment types and the shadow cache


// The future extracted-text file of a PDF or Office document.
std::optional<fs::path> normalized_read_target(const fs::path& path, const std::optional<std::string>& mime_type) {
  static constexpr std::array<std::string_view, 5> extracted{"pdf", "xls", "docx", "xlsx", "pptx"};
  auto type = resolve_supported_attachment_type(path, std::nullopt, mime_type);
  if (!type || std::ranges::find(extracted, *type) == extracted.end()) return std::nullopt;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // Without an existing file there is no size or time to build the key from, so no target is
  // given.
  if (error || !fs::exists(status)) return std::nullopt;
  const std::uintmax_t size = fs::is_regular_file(status) ? fs::file_size(path, error) : 0;
  auto dir = shadow_cache_dir();
  if (!dir) return std::nullopt;
  // `file_size` returns the largest possible value when it fails, so the key uses 0 in that case,
  // the same as for a path that is not a regular file.
  const std::string key = shadow_cache_key(path, error ? 0 : size, infra::modified_at_ms(path), *type);
  return shadow_cache_paths(*dir, key).first;
}

}  // namespace

runtime::PathHandleMetadata build_attachment_path_handle_metadata(const app::ChatAttachmentInput& attachment) {
  const std::string_view trimmed = infra::trim_whitespace(attachment.path);
  if (trimmed.empty()) return {};
  const fs::path path = runtime::expand_tilde_path(trimmed);
  return {.mime_type = attachment.mime_type,
          .content_kind = infer_attachment_content_kind(path, attachment.mime_type),
          .original_type = infer_attachment_original_type(path, attachment.mime_type),
          .normalized_read_target = normalized_read_target(path, attachment.mime_type),
          .registered_at_ms = std::nullopt};
}

}  // namespace ostrel::chat
