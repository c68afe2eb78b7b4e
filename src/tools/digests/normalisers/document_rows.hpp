#pragma once
// A fetched document row reduced for the model's context: identity, document
// and image state, image references, a short snippet and a preview of the
// content window. Pure.
#include "infra/text/json.hpp"

namespace ostrel::tools {

inline constexpr std::size_t document_row_snippet_max_chars = 220;
inline constexpr std::size_t document_row_window_preview_max_chars = 260;

// A row that is not an object comes back as an unchanged copy.
infra::Json compact_document_row_for_context(const infra::Json& row);

}  // namespace ostrel::tools
