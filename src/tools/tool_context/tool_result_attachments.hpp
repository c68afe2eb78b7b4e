#pragma once
// The attachments shown under one tool result in the interface: images the
// session already knows, images named inside the result value, and the call's
// output files. One picture reached through several references is listed once.
// Reads the session's image assets only; never fails.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/tool_result_attachment.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::tools {

// The list being built for one call, with the artifact keys and image
// identities it already holds.
struct ToolResultAttachmentList {
  std::vector<app::ToolResultAttachment> attachments;
  std::set<std::string> keys;
  std::set<std::string> image_identities;
};

std::vector<app::ToolResultAttachment> build_tool_result_attachments(const runtime::ToolSessionState& session,
                                                                     const infra::Json& result,
                                                                     const std::vector<std::string>& output_paths,
                                                                     const std::optional<std::string>& artifact_ref);

// The only way into the list: drops a blank or repeated key, and an image
// whose identity (its session image reference, else its normalised path) is
// already listed.
void push_unique_tool_result_attachment(const runtime::ToolSessionState& session, ToolResultAttachmentList& list,
                                        app::ToolResultAttachment attachment);

}  // namespace ostrel::tools
