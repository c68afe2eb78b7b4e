#pragma once
// Session image assets: every image the images tool handles is registered in
// the session's asset map under a stable "@image:" reference first.
//
//   remote URL, or an asset made without an explicit reference  @image:{slug}_1_{hash}
//   local file (staged into <session>/images)                   @image:{slug}_1_{hash}_{fingerprint}
//   figure of a fetched document                                @image:{item slug}_{ordinal + 1}
//
// {hash} is the FNV-1a 32 hash of the source text, {fingerprint} the first 16
// hex digits of the content's SHA-256. The functions change only the state
// they are given; on failure the map is left as it was.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/session_records.hpp"
#include "runtime/session_state.hpp"
#include "tools/images/image_items.hpp"

namespace ostrel::tools::images {

using runtime::kImageRefPrefix;

// 8 lower-case hex digits of FNV-1a 32 over the trimmed text with "\" read as "/".
std::string hash_image_ref_source(std::string_view text);

// The file stem of a URL's path or of a file path; "image" when there is none.
std::string image_ref_label_from_source(std::string_view text);

using runtime::slugify_image_ref_component;

struct ImageAssetMetadata {
  std::optional<std::string> image_ref;  // made from the source when absent
  std::optional<std::string> origin_kind;
  std::optional<std::string> source_provider;
  std::optional<std::string> preferred_transport;  // "direct" when absent
  std::optional<std::pair<std::string, std::uint64_t>> manifest_entry;  // item id, figure ordinal
};

runtime::SessionImageAsset build_session_image_asset_with_metadata(std::string source_type,
                                                                   std::string original_source,
                                                                   std::optional<std::string> mime,
                                                                   ImageAssetMetadata metadata = {});

using AssetResult = std::expected<runtime::SessionImageAsset, std::string>;
using MaybeAssetResult = std::expected<std::optional<runtime::SessionImageAsset>, std::string>;

struct LocalImageFile {
  std::string path;  // as text, invalid UTF-8 replaced
  std::string mime;
};

// Any source: an "@image:" reference, a path handle, an HTTPS URL or a local
// path (mode "auto", "ref", "url" or "local", compared exactly).
AssetResult resolve_or_register_image_asset(runtime::ToolSessionState& session, std::string_view source,
                                            std::string_view mode);

// None when the text is no path handle (or is an "@image:" reference); the
// readable image file the handle names otherwise.
std::expected<std::optional<LocalImageFile>, std::string> try_resolve_local_image_handle(
    const runtime::ToolSessionState& session, std::string_view text);

// Fingerprints the file, stages a copy in <session>/images (once per content)
// and registers or refreshes its asset.
AssetResult ensure_registered_local_image_asset(runtime::ToolSessionState& session, std::string_view path,
                                                const std::optional<std::string>& mime);

// The stored asset of the same URL, or a new one; figures of the region's
// image host are "fetch_remote".
runtime::SessionImageAsset ensure_registered_remote_image_asset(runtime::ToolSessionState& session,
                                                                std::string_view url,
                                                                const std::optional<std::string>& mime);

using runtime::upsert_document_fetch_image_asset;

// Every figure of a manifest item registered as by
// upsert_document_fetch_image_asset; the references in figure order. Looks the
// item's stored figures up once rather than once per figure.
std::vector<std::string> upsert_document_fetch_image_assets(runtime::ToolSessionState& session,
                                                            const std::string& item_id,
                                                            const std::vector<std::string>& urls);

// The figure whose manifest reference equals `image_ref`, registered; none
// when there is no manifest or no such figure with a URL.
MaybeAssetResult restore_document_fetch_asset_by_ref(runtime::ToolSessionState& session,
                                                     std::string_view image_ref);

// The manifest figure the URL names, registered under the manifest's own URL.
MaybeAssetResult canonicalize_document_fetch_asset_from_url(runtime::ToolSessionState& session,
                                                            std::string_view url);

PreparedImageItem build_prepared_item_from_asset(const runtime::SessionImageAsset& asset);

}  // namespace ostrel::tools::images
