/*
 * Shapes assets and prepared images into JSON and applies the shared rules for file names and
 * image entries. The two item builders use the same key names, but the asset form separates the
 * original source from its preview, while the prepared form has one location for both. File names
 * are cleaned character by character first and given an extension second, by looking up one
 * extension table in both directions. No state is kept between calls.
 */
#include "tools/images/image_items.hpp"

#include <array>
#include <utility>

#include "infra/net/url.hpp"
#include "runtime/session_images.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools::images {
namespace {

using infra::Json;

using runtime::kRemoteImageExtensions;

// Upper-case extensions match because the text is lowered first. The result comes from the table,
// not from the lowered copy, which ends with this call.
std::optional<std::string_view> mime_for_extension(std::string_view extension) {
  std::string lowered = infra::ascii_lowercase(extension);
  for (const auto& row : kRemoteImageExtensions)
    if (row.extension == lowered) return row.mime;
  return std::nullopt;
}

// The media type must already be lower case. A "jpeg" row is passed over, so that spelling can be
// recognised in a name but is not added to one.
std::optional<std::string_view> extension_for_media_type(std::string_view media_type) {
  for (const auto& row : kRemoteImageExtensions)
    if (row.mime == media_type && row.extension != "jpeg") return row.extension;
  return std::nullopt;
}

// "_" is not listed because it is also the replacement, so it comes out the same. Explicit ranges
// keep the rule independent of the locale.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

std::string_view strip_char(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

}  // namespace

// For a staged local file the two locations differ: "path_or_url" is the source as given, and the
// preview's is the copy in the session folder. "previewable" follows the preview's mime, not the
// asset's.
Json build_session_image_asset_item_value(const runtime::SessionImageAsset& asset) {
  Json preview = Json::object();
  preview["source_type"] = asset.preview_source.source_type;
  preview["path_or_url"] = asset.preview_source.path_or_url;
  preview["mime"] = json_text_or_null(asset.preview_source.mime);

  Json item = Json::object();
  item["image_ref"] = asset.image_ref;
  item["source_type"] = asset.source_type;
  item["path_or_url"] = asset.original_source;
  item["origin_kind"] = asset.origin_kind;
  item["source_provider"] = json_text_or_null(asset.source_provider);
  item["preferred_transport"] = asset.preferred_transport;
  item["mime"] = json_text_or_null(asset.mime);
  item["previewable"] = asset.preview_source.mime.has_value();
  item["preview_source"] = std::move(preview);
  item["latest_signed_url"] = json_text_or_null(asset.latest_signed_url);
  item["expires_at"] = json_text_or_null(asset.expires_at);
  item["relay_object_key"] = json_text_or_null(asset.relay_object_key);
  return item;
}

Json build_prepared_image_item_value(const PreparedImageItem& item) {
  Json preview = Json::object();
  preview["source_type"] = item.source_type;
  preview["path_or_url"] = item.path_or_url;
  preview["mime"] = json_text_or_null(item.mime);

  Json value = Json::object();
  value["source_type"] = item.source_type;
  value["path_or_url"] = item.path_or_url;
  value["mime"] = json_text_or_null(item.mime);
  value["previewable"] = item.previewable;
  value["preview_source"] = std::move(preview);
  if (item.image_ref) value["image_ref"] = *item.image_ref;
  return value;
}

// An empty text stays "" and is not turned into null.
Json json_text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

std::optional<std::string_view> file_name_extension(std::string_view name) {
  // "a.tar.gz" gives "gz" and ".png" gives none. "photo." gives an extension that is present but
  // empty, so callers must allow for that.
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// With the content type "image/png; q=1", "día 1.txt" first becomes "d_a_1.txt". As long as "txt"
// is not in the table, it is then replaced by the table's extension for "image/png".
std::string normalize_remote_image_filename(std::string_view name, std::optional<std::string_view> content_type) {
  std::string_view trimmed = infra::trim_whitespace(name);
  if (trimmed.empty()) trimmed = "image";

  std::string replaced;
  for (std::size_t pos = 0; pos < trimmed.size();) {
    // A multi-byte character is consumed whole and gives a single "_", not one for each byte.
    std::size_t length = infra::utf8_char_length(trimmed, pos);
    replaced += (length == 1 && is_name_char(trimmed[pos])) ? trimmed[pos] : '_';
    pos += length;
  }

  std::string normalized(strip_char(replaced, '_'));
  if (normalized.empty()) normalized = "file";
  normalized = std::string(strip_char(normalized, '.'));
  if (normalized.empty()) normalized = "image";

  auto extension = file_name_extension(normalized);
  if (extension && mime_for_extension(*extension)) return normalized;
  if (!content_type) return normalized;

  // Parameters after ";" are cut off. Without one, find gives npos and the whole text is kept.
  std::string_view media_type = content_type->substr(0, content_type->find(';'));
  auto wanted = extension_for_media_type(infra::ascii_lowercase(infra::trim_whitespace(media_type)));
  if (!wanted) return normalized;

  std::string_view stem = normalized;
  if (extension) stem = stem.substr(0, stem.size() - extension->size() - 1);
  stem = infra::trim_whitespace(stem);
  std::string result = stem.empty() ? std::string("image") : std::string(stem);
  result += '.';
  result += *wanted;
  return result;
}

std::optional<std::string> image_entry_url(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  // The key is chosen by presence alone: an entry whose "image_url" is null gives none, even if
  // its "url" holds a text.
  auto member = entry.find(entry.contains("image_url") ? "image_url" : "url");
  if (member == entry.end() || !member->is_string()) return std::nullopt;
  std::string_view trimmed = infra::trim_whitespace(member->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace ostrel::tools::images
