#pragma once
// Sections the system adds to the final answer from what it knows itself: the
// search traceability lines computed from the turn's metric units, image
// destinations the interface can show, and the images the turn's tools wrote
// but the answer does not show. Pure functions of their inputs; they never fail.
#include <string>
#include <string_view>
#include <vector>

#include "runtime/session_state.hpp"
#include "tools/tool_results/metric_units.hpp"

namespace ostrel::evidence {

// The answer with a "## Search Traceability" section (Chinese "## 检索统计")
// appended when the visibility asks for an appendix, the turn ran at least two
// searches or one overlap estimate, and the answer reads like a report.
std::string append_search_traceability_section(std::string_view answer, std::string_view search_metrics_visibility,
                                               const std::vector<tools::ArtifactMetricUnit>& metric_units,
                                               std::string_view reply_language);

// Markdown images pointing at a session image, a bare image name or an
// "@tool:" output handle get a destination the interface can show.
std::string rewrite_markdown_image_destinations(std::string_view answer, const runtime::SessionState& session);

// Images among the output paths that the answer's body does not show are
// appended under a "Generated Images" heading, after everything else.
std::string append_generated_images_section(std::string_view answer, const std::vector<std::string>& output_paths,
                                            const runtime::SessionState* session, std::string_view reply_language);

}  // namespace ostrel::evidence
