#pragma once
// The source type and source identity of a document the agent read back from
// the session: from its metadata file first, else from its web address.
#include <string>
#include <string_view>

#include "documents/registry.hpp"

namespace ostrel::evidence {

// "patent", "paper", "news" or "web", by the first marker class whose
// substring the ASCII lower-cased address contains (patent markers first).
std::string evidence_source_type_from_url(std::string_view url);

// The metadata's own kind when it is "web", "news", "paper" or "patent"; else
// "paper" for a paper id, "patent" for a patent id or a valid patent number;
// else by the address.
std::string source_type_from_metadata(const documents::registry::DocumentMetadata& metadata, std::string_view url);

// The metadata's source identity, else its patent id, paper id or patent
// number key, else "url:" and the address key (even an empty one).
std::string preferred_source_identity(const documents::registry::DocumentMetadata& metadata, std::string_view url);

}  // namespace ostrel::evidence
