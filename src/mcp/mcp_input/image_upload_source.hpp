#pragma once
// The local file behind a registered session image. Stands for the images
// tool's upload-source rule until that tool arrives.
#include <string>

#include "runtime/session_records.hpp"

namespace ostrel::mcp {

// The preview copy's path when the image and its preview are both local and
// that path is not blank; otherwise the image's original source. Never fails.
std::string local_asset_upload_source_path(const runtime::SessionImageAsset& asset);

}  // namespace ostrel::mcp
