#pragma once
// Finding the images a tool result names (session image references, rows with
// a path or URL or a preview source, image URL lists) and turning each into a
// previewable image attachment; plus the text rules attachments share: the
// identity of an image reference, the label and source type of a path or URL.
// `infra::trim_nonempty_from_object_keys` (infra/text/json_members.hpp) is
// the first-non-blank-key rule. None of these fails.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/tool_result_attachment.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"
#include "tools/tool_context/tool_result_attachments.hpp"

namespace ostrel::tools {

// Walks stop here: values at this depth or deeper are not examined.
inline constexpr std::size_t image_walk_max_depth = 7;

// Appends each new trimmed reference under "image_ref", "imageRef",
// "first_image_ref", "image_refs" and "ready_image_refs", in walk order.
void collect_image_refs_from_value(const infra::Json& value, std::vector<std::string>& refs,
                                   std::set<std::string>& seen, std::size_t depth);

// Equal for two references of the same picture: an http(s) URL without
// credentials, default port and fragment; an existing absolute path made
// canonical; anything else normalised lexically ("." and ".." segments,
// backslashes). None for a blank text.
std::optional<std::string> normalize_image_identity_reference(std::string_view reference);

// Builds an image attachment for every image the value names and hands it to
// `push_unique_tool_result_attachment`.
void collect_preview_artifacts_from_value(const runtime::ToolSessionState& session, const infra::Json& value,
                                          ToolResultAttachmentList& list,
                                          const std::optional<std::string>& artifact_ref, std::size_t depth);

// None for a blank path or one that is no previewable image (by the given MIME
// type, else by the path's extension).
std::optional<app::ToolResultAttachment> build_image_artifact_from_preview_source(
    const std::optional<std::string>& source_type, std::string_view path_or_url,
    const std::optional<std::string>& mime, const std::optional<std::string>& image_ref,
    const std::optional<std::string>& label, const std::optional<std::string>& artifact_ref,
    std::string_view origin);

// The last segment of a URL's path, else the file name of the path.
std::optional<std::string> artifact_label_from_path_or_url(std::string_view path_or_url);

// "remote" for a text starting "http://" or "https://" (case-sensitive), else "local".
std::string source_type_from_path_or_url(std::string_view path_or_url);

}  // namespace ostrel::tools
