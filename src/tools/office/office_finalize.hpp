#pragma once
// The action "finalize": confirms that the loop's final file is the
// deliverable (its refs, the file, the package and the QA manifest of the
// last successful render_inspect all pass) and answers "final_ready". It
// moves, copies or rewrites nothing.
#include <expected>
#include <filesystem>
#include <string>

#include "infra/text/json.hpp"
#include "tools/office/office_args.hpp"
#include "tools/office/office_artifact_type.hpp"

namespace ostrel::tools {

std::expected<infra::Json, std::string> finalize_office_artifact(const std::filesystem::path& session_dir,
                                                                 const OfficeToolArgs& args, OfficeArtifactType type);

}  // namespace ostrel::tools
