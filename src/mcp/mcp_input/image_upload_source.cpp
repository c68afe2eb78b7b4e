/*
 * Chooses between an image's two recorded locations and returns the choice as a string independent
 * of the asset.
 */
#include "mcp/mcp_input/image_upload_source.hpp"

#include "infra/text/utf8.hpp"

namespace ostrel::mcp {

std::string local_asset_upload_source_path(const runtime::SessionImageAsset& asset) {
  const auto& preview = asset.preview_source;
  if (asset.source_type == "local" && preview.source_type == "local" && !infra::is_all_whitespace(preview.path_or_url))
    return preview.path_or_url;
  return asset.original_source;
}

}  // namespace ostrel::mcp
