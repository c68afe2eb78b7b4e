#pragma once
// The finishing steps of a successful analyze result: the batch plan's scope
// and continuation keys, and the call's warnings merged in.
#include <expected>
#include <string>
#include <vector>

#include "infra/text/json.hpp"
#include "tools/images/image_scope.hpp"

namespace ostrel::tools::images {

// Fails with "Invalid image analysis result payload" for a result that is no object.
std::expected<infra::Json, std::string> enrich_image_analysis_result(infra::Json result,
                                                                     const ImageAnalysisScopePlan& plan);

// "warnings" becomes the sorted, duplicate-free union of its strings and the new ones.
void append_image_analysis_warnings(infra::Json& result, const std::vector<std::string>& warnings);

}  // namespace ostrel::tools::images
