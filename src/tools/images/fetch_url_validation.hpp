#pragma once
// Signed image URLs the model passes must be ones a document fetch returned:
// a changed signature or path would otherwise reach the vision model.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "documents/document_fetch_runtime.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::tools::images {

// "https://", parses, and a query parameter named (after percent-decoding,
// any case) "response-expires", "signature" or "sign".
bool is_signed_image_url(std::string_view source);

// Every signed source must be the URL of a "fetch_remote" asset or of the
// document-fetch manifest, exactly. Unsigned URLs, refs and paths pass.
std::expected<void, std::string> validate_original_fetch_image_urls(const runtime::ToolSessionState& session,
                                                                    const std::vector<std::string>& sources);

// The same check against manifest items the caller already loaded from the
// session's default manifest (or the loader's error).
std::expected<void, std::string> validate_original_fetch_image_urls_with_items(
    const runtime::ToolSessionState& session, const std::vector<std::string>& sources,
    const std::expected<std::vector<documents::DocumentFetchManifestItem>, std::string>& items);

}  // namespace ostrel::tools::images
