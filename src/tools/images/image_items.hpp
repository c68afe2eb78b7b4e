#pragma once
// The JSON items the images tool lists for a registered asset and for a
// prepared image, and the small URL and file-name rules shared with asset
// registration, vision batches and document fetches. Pure functions.
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "runtime/session_images.hpp"
#include "runtime/session_records.hpp"

namespace ostrel::tools::images {

// What a vision batch needs of one asset.
struct PreparedImageItem {
  std::string path_or_url;  // a local file or a URL
  std::optional<std::string> image_ref;
  std::optional<std::string> mime;
  std::string source_type;  // "local" or "remote"
  bool previewable = false;

  bool operator==(const PreparedImageItem&) const = default;
};

// The twelve-key item of an "inspect" listing; absent texts are null.
infra::Json build_session_image_asset_item_value(const runtime::SessionImageAsset& asset);

// The item of an analyze result; "image_ref" is left out when the item has none.
infra::Json build_prepared_image_item_value(const PreparedImageItem& item);

using runtime::infer_remote_image_mime;

// A safe file name: ASCII letters, digits, "-" and "." kept, everything else
// "_"; an image extension is kept as written, otherwise the content type's
// extension is put on the stem.
std::string normalize_remote_image_filename(std::string_view name,
                                            std::optional<std::string_view> content_type = std::nullopt);

// The "image_url" member of a fetch result's image entry, else its "url";
// trimmed, none when missing, not a string or blank.
std::optional<std::string> image_entry_url(const infra::Json& entry);

// A text as JSON, or null when absent.
infra::Json json_text_or_null(const std::optional<std::string>& text);

// The extension of a file name: the part after its last dot, unless that dot
// is the first character. None when there is no such dot.
std::optional<std::string_view> file_name_extension(std::string_view name);

}  // namespace ostrel::tools::images
