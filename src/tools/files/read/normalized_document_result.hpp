#pragma once
// A windowed read of a document's shadow text, renamed back to the document:
// "path" and grep matches' "file" name the document, and the document's
// description fields are added.
#include <filesystem>

#include "infra/text/json.hpp"
#include "documents/document_text.hpp"

namespace ostrel::tools {

// Does nothing to a result that is not an object.
void annotate_normalized_document_result(infra::Json& result, const std::filesystem::path& document,
                                         const documents::document_text::NormalizedDocumentArtifact& artifact);

}  // namespace ostrel::tools
