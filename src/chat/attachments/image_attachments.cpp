/*
 * Decides from an attachment's path and MIME type alone whether it is an image, without opening a
 * file or contacting a server. The link test strips the pasted text, parses it as a URL and
 * accepts it on any one of three signs: MIME type, path extension or query parameter. The local
 * test runs the link test first and refuses what it accepts, then refuses other http and https
 * URLs, so only the remaining paths are judged by type. Both look types up in the shared image
 * capability rows.
 */
#include "chat/attachments/image_attachments.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "chat/attachments/web_url.hpp"
#include "infra/hashing.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/image_types.hpp"
#include "infra/log/log.hpp"
#include "infra/net/url.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/local_file_io.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;

// Pasted links often come quoted or bracketed, or end a sentence.
std::string_view strip_link_decoration(std::string_view text) {
  text = infra::trim_whitespace(text);
  const std::size_t first = text.find_first_not_of("\"'<>");
  // Text made only of quotes and angle brackets ends here, so the backward search that follows is
  // sure to find a character.
  if (first == std::string_view::npos) return {};
  text = text.substr(first, text.find_last_not_of("\"'<>") - first + 1);
  // Sentence marks go after the quotes: "a.png." in quotes first loses the quotes, then the full
  // stop, and leaves a.png.
  const std::size_t last = text.find_last_not_of("!,.:;?");
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// A null row counts as no, so a lookup's result can be passed in unchecked.
bool has_preview_row(const infra::ImageCapability* row) { return row && row->preview_supported; }
bool has_vision_row(const infra::ImageCapability* row) { return row && row->vision_input_supported; }

// The extension of a path's file name, lower case; empty when none or not UTF-8.
std::string lower_extension(const fs::path& path) {
  const std::string extension = path.extension().string();
  // A name ending in a bare dot has the extension ".", whose size of 1 counts as none.
  if (extension.size() <= 1 || infra::first_utf8_fault(extension)) return {};
  return infra::ascii_lowercase(std::string_view(extension).substr(1));
}

bool query_names_image_type(const WebUrl& url) {
  static constexpr std::array<std::string_view, 7> type_names{"fmt",    "ext",       "mime",        "type",
                                                              "format", "extension", "content_type"};
  for (const auto& [name, value] : url.query) {
    if (std::ranges::find(type_names, infra::ascii_lowercase(name)) == type_names.end()) continue;
    // The value may be a MIME type or a bare extension, so both lookups are tried: "Format=PNG"
    // matches the name "format", then "png" is looked up each way.
    const std::string lowered = infra::ascii_lowercase(value);
    if (has_preview_row(infra::capability_from_mime(lowered)) ||
        has_preview_row(infra::capability_from_extension(lowered)))
      return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> remote_image_url_from_attachment(const app::ChatAttachmentInput& attachment) {
  const std::string_view text = strip_link_decoration(attachment.path);
  if (text.empty()) return std::nullopt;
  auto url = parse_web_url(text);
  if (!url || !infra::equals_ignore_ascii_case(url->scheme, "https") || infra::trim_whitespace(url->host).empty())
    return std::nullopt;
  const bool typed_by_mime =
      attachment.mime_type && has_preview_row(infra::capability_from_mime(*attachment.mime_type));
  // The extension needs a vision row, while the MIME type and the query need only a preview row.
  if (typed_by_mime || has_vision_row(infra::capability_from_extension(lower_extension(url->path))) ||
      query_names_image_type(*url))
    return url->serialized;
  return std::nullopt;
}

bool is_supported_image_attachment(const app::ChatAttachmentInput& attachment) {
  if (auto url = remote_image_url_from_attachment(attachment)) {
    infra::log_args("INFO", "[multimodal] Rejected remote image URL attachment for auto-preprocess: {}", *url);
    return false;
  }
  if (auto url = infra::parse_url(infra::trim_whitespace(attachment.path));
      url && (infra::equals_ignore_ascii_case(url->scheme, "http") || infra::equals_ignore_ascii_case(url->scheme, "https"))) {
    infra::log_args("INFO", "[multimodal] Rejected attachment as non-image URL: {}", attachment.path);
    return false;
  }
  if (attachment.mime_type) {
    const std::string mime = infra::ascii_lowercase(infra::trim_whitespace(*attachment.mime_type));
    // An image MIME type settles the answer even when it is unsupported, and the extension is then
    // not consulted. Other types, such as application/octet-stream, fall through to the extension.
    if (mime.size() > 5 && mime.starts_with("image/")) {
      const bool supported = has_vision_row(infra::capability_from_mime(mime));
      infra::log_args("INFO", "[multimodal] Attachment MIME check: path='{}', mime='{}', supported={}",
                      attachment.path, mime, supported);
      return supported;
    }
  }
  const std::string extension = lower_extension(fs::path(attachment.path).filename());
  const bool supported = !extension.empty() && has_vision_row(infra::capability_from_extension(extension));
  infra::log_args("INFO", "[multimodal] Attachment extension check: path='{}', ext='{}', supported={}",
                  attachment.path, extension, supported);
  return supported;
}

}  // namespace ostrel::chat
