#pragma once
// The body of the IPC command get_source_reference_detail: resolves a source
// marker the interface shows against what is on disk for the session (the
// request's evidence card index, the answer's sources list, the views rebuilt
// from the stored tool results) and answers the detail, or none. It reads the
// session's artifacts once per call, keeps nothing and writes nothing: a
// session with neither a live state nor a folder answers none, and no state
// or folder is made for it.
#include <optional>
#include <string>
#include <vector>

#include "evidence/artifact_evidence_bundles.hpp"
#include "evidence/source_reference_detail.hpp"
#include "runtime/session_store.hpp"

namespace ostrel::evidence {

// The stored request ids of the bundles, newest first by each request's
// greatest `created_at` (texts compared byte-wise), equal times in byte order
// of the id.
std::vector<std::string> request_ids_by_recency(const std::vector<ArtifactEvidenceBundle>& bundles);

// A blank or missing session id reads "default"; one the session store
// refuses, or one known nowhere, answers none without creating anything.
std::optional<SourceReferenceDetail> get_source_reference_detail_impl(runtime::SessionStore& sessions,
                                                                      const std::optional<std::string>& session_id,
                                                                      const std::string& source_id,
                                                                      const std::optional<std::string>& request_id,
                                                                      const std::optional<std::string>& context_text);

}  // namespace ostrel::evidence
