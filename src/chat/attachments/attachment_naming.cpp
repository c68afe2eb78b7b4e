/*
 * Derives names for attachments without keeping a table. A handle joins a prefix, a slug of the
 * name, the position counted from 1 and a hash of the path, so the same attachment at the same
 * index gets the same handle on every call. Changing any of these parts renames handles that
 * earlier messages may already mention.
 */
#include "chat/attachments/attachment_naming.hpp"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "infra/files/path_status.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {
namespace {

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string attachment_handle(std::string_view prefix, const app::ChatAttachmentInput& attachment,
                              std::size_t index) {
  std::string_view name = infra::trim_whitespace(attachment.name);
  if (name.ends_with('.')) name.remove_suffix(1);
  return fmt::format("{}{}_{}_{}", prefix, slugify_upload_handle_component(name), index + 1,
                     upload_handle_path_hash(attachment.path));
}

}  // namespace

std::string slugify_upload_handle_component(std::string_view text) {
  std::string slug;
  // Byte by byte: every byte of a non-ASCII character is outside the kept set,
  // and a run of them collapses into one "_" like a single character would.
  for (char c : text) {
    if (is_ascii_alnum(c)) slug += infra::ascii_lower(c);
    else if (!slug.ends_with('_')) slug += '_';
  }
  // Underscores at both ends are cut, and a text with nothing to keep becomes "file". "--Q3 Report
  // (1).pdf" gives "q3_report_1_pdf".
  const std::size_t first = slug.find_first_not_of('_');
  if (first == std::string::npos) return "file";
  return slug.substr(first, slug.find_last_not_of('_') - first + 1);
}

std::string upload_handle_path_hash(std::string_view path) {
  std::uint32_t hash = 2166136261u;
  for (char c : infra::trim_whitespace(path)) {
    // Backslashes count as slashes, so both spellings of a path hash alike. The cast keeps bytes
    // above 127 from being sign-extended where `char` is signed; the unsigned multiplication wraps
    // at 32 bits by design of the type.
    hash ^= static_cast<unsigned char>(c == '\\' ? '/' : c);
    hash *= 16777619u;
  }
  return fmt::format("{:08x}", hash);
}

std::string upload_handle_for_attachment(const app::ChatAttachmentInput& attachment, std::size_t index) {
  return attachment_handle("@upload:", attachment, index);
}

std::string image_ref_for_attachment(const app::ChatAttachmentInput& attachment, std::size_t index) {
  return attachment_handle("@image:", attachment, index);
}

std::string local_path_dedupe_key(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path canonical = infra::canonical_path(path, error);
  // When the path cannot be resolved, the path as given becomes the key.
  std::string key = infra::utf8_sanitize((error ? path : canonical).native());
  std::ranges::replace(key, '\\', '/');
  return key;
}

bool attachment_looks_like_skill_package(const app::ChatAttachmentInput& attachment) {
  const std::string name = infra::ascii_lowercase(attachment.name);
  const std::string path = infra::ascii_lowercase(attachment.path);
  // Either the name or the path is enough, in any letter case: "Fix.ZIP" counts.
  for (std::string_view extension : {".skill", ".zip"})
    if (name.ends_with(extension) || path.ends_with(extension)) return true;
  return false;
}

}  // namespace ostrel::chat
