#pragma once
// Images a script made in the session (origin kind "generated") are described
// from their data, not by the vision model, unless the instruction asks for a
// visual check of the rendering.
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "tools/images/vision_run.hpp"

namespace ostrel::tools::images {

// True when every item is a generated image and the trimmed instruction is
// empty or names no visual check (ASCII letters lowered for the comparison).
bool should_skip_generated_visual_analysis(const std::vector<ResolvedAnalyzeImageItem>& items,
                                           std::string_view instruction);

// {"analysis", "follow_up", "image_refs", "images_analyzed": 0, "items",
//  "skip_reason", "status": "skipped", "warnings", "action": "analyze"}.
infra::Json build_generated_visual_skip_result(const std::vector<ResolvedAnalyzeImageItem>& items);

}  // namespace ostrel::tools::images
