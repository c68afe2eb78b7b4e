#pragma once
// The sidecar of a page the web fetch tool keeps in the shared cache: loaded
// and completed with what this fetch knows, or created from the document
// text when there is none that loads.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "documents/registry.hpp"

namespace ostrel::tools::tool_web_fetch {

// Kind "patent" when a patent id or number is given, else "web"; identity
// "patent:" + the lower-cased id, else "url:" + the URL key.
//
// A sidecar that loads gets its missing kind, identity, patent id and number
// and canonical URL filled in and the URL (trimmed, then as given) added to
// its candidates unless one equals it ignoring ASCII case; it is written back
// only when that changed something. Its stored URL, time, counts and outline
// stay. A sidecar that is missing, unreadable or invalid is replaced by one
// made from the document text. A failed sidecar write is ignored (the next
// call tries again). Error: only when a record must be made and the document
// cannot be read (the system's text). `loaded`, when given, is the sidecar
// as the caller read it just before, so it is not read again.
std::expected<documents::registry::DocumentMetadata, std::string> load_or_create_metadata(
    const std::filesystem::path& document, std::string_view url, const std::optional<std::string>& patent_id,
    const std::optional<std::string>& patent_number,
    std::optional<documents::registry::DocumentMetadata> loaded = std::nullopt);

}  // namespace ostrel::tools::tool_web_fetch
